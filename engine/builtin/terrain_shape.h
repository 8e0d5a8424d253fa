#pragma once
// The shape of a level's ground, worked out from its road and the pieces standing beside it: the
// road lies in a shallow bed between its shoulders, low banks rise from the ditches, hills grow
// away from the road and the pieces, and every piece (a tree, a sign's post, a crossing's lane, an
// end site's lot) has the ground under it at its own foot. All heights are world metres.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Mesh;

struct TerrainDef {
  float roadWidth = 7.0f;      // metres of asphalt across
  float shoulder = 0.9f;       // metres of verge beside the asphalt, falling to its outer edge
  float bedDepth = 0.35f;      // metres the ground lies below the road from asphalt to shoulder
  float bankHeight = 0.5f;     // metres a low bank rises above the road beyond the ditch
  float bankWidth = 8.0f;      // metres from the shoulder over which the ground meets the land
  float hillHeight = 16.0f;    // metres the tallest hills rise above the land
  float hillStart = 12.0f;     // metres from the road or a piece where the hills begin
  float hillReach = 90.0f;     // metres over which they grow to their height
  float padBlend = 6.0f;       // metres over which the ground leaves a piece's foot
  float cell = 1.5f;           // metres between ground vertices near the road
  // Metres beyond the ground the road and the feet shape (bed, ditches, banks, the blend around
  // a foot) still drawn at `cell`; farther out the cells grow with the distance.
  float fineReach = 4.0f;
  float nearMargin = 60.0f;    // metres around the road and pieces
  float farMargin = 500.0f;    // metres of ground beyond that, into the fog
  float farDetail = 60.0f;     // metres from the camera beyond which a piece is drawn coarser
  float leadIn = 60.0f;        // metres of road laid straight back from the spline's start
  float markWidth = 0.15f;     // metres across a lane mark
  float dashLength = 3.0f;     // metres of centre-line dash, and of the gap after it
  std::uint32_t seed = 1;      // shapes the hills
  Color grass{0.42f, 0.66f, 0.34f, 1.0f};
  Color dirt{0.55f, 0.45f, 0.32f, 1.0f};
  Color asphalt{0.29f, 0.29f, 0.31f, 1.0f};
  Color mark{0.93f, 0.93f, 0.9f, 1.0f};
};

// Where a piece meets the ground: a rectangle seen from above (centre, unit axis along its
// length, half extents along that axis and across it) at the height of its foot. A slab's foot
// (a lot, a lane) is its top; `depth` says how far below that it still fills, so ground there is
// inside it, not under it.
struct GroundPad {
  Vector2 center;
  Vector2 axis{1, 0};
  Vector2 halfSize;
  float height = 0;
  float depth = 0;  // metres
};

// A piece of the ground: as shaped, and a coarser version for seeing from afar, with cells at
// least TerrainShape::kFarCells times `cell` across and a skirt down from its sides.
struct GroundPiece {
  std::shared_ptr<Mesh> near, far;
};

class TerrainShape {
 public:
  // `road` holds points along the road's centre line about a metre apart (world metres, in
  // driving order); `pads` the feet of the pieces beside it.
  TerrainShape(const TerrainDef& def, std::vector<Vector3> road, std::vector<GroundPad> pads);

  // Ground height at a point seen from above (x, z), metres.
  float Height(float x, float z) const;
  // Metres from (x, z) to the road's centre line, and the road's height at the nearest point;
  // exact within kExactReach metres of the road, within a few metres beyond.
  float RoadDistance(float x, float z, float* roadHeight = nullptr) const;
  // The ground as lit meshes with vertex colours (grass, dirt on steep ground and in the ditches),
  // in pieces, so a view leaves out the pieces it does not see: the finest ground in squares of
  // kPieceSize metres, the rest in squares four times as wide.
  std::vector<GroundPiece> BuildGround() const;
  static constexpr float kPieceSize = 96.0f;  // metres
  static constexpr int kFarCells = 4;         // `cell`s across the far version's smallest cell
  static constexpr float kSkirtDepth = 2.0f;  // metres the far version's skirts reach down
  // The road's surface: asphalt with its edge lines and dashed centre line, the shoulders, and a
  // skirt that reaches down into the ground so no edge of it shows.
  std::shared_ptr<Mesh> BuildRoad() const;
  // Lowest and highest corners seen from above of what the ground covers.
  Vector2 groundMin() const { return groundMin_; }
  Vector2 groundMax() const { return groundMax_; }
  const std::vector<Vector3>& road() const { return road_; }

 private:
  static constexpr std::size_t kCoarseStep = 8;  // road points per sparse point
  static constexpr float kExactReach = 40.0f;     // metres
  static constexpr float kVergeDrop = 0.12f;      // metres the verge falls to its outer edge
  static constexpr float kEndApron = 1.2f;        // metres over which each end slopes into the ground

  // Height(x, z), with room for the feet's distances and the road's distance (metres) beside it.
  float GroundAt(float x, float z, std::vector<float>& padDistance, float* roadDistance) const;
  float LandHeight(float x, float z, float nearest) const;
  float PadDistance(const GroundPad& pad, float x, float z) const;
  float Hills(float x, float z) const;
  // Metres from the square (corner x0, z0, side) to the nearest ground shaped by the road or a
  // foot (its bed, ditches, banks, the blend around the foot), or less; 0 when it holds some.
  float Clearance(float x0, float z0, float side, bool feetOnly = false) const;
  // Metres over which the ground leaves a foot.
  float PadReach(const GroundPad& pad) const;

  TerrainDef def_;
  std::vector<Vector3> road_;
  std::vector<Vector3> coarse_;  // every few metres of road_, for the land's height far away
  std::vector<GroundPad> pads_;
  Vector2 nearMin_, nearMax_, groundMin_, groundMax_;
};

}  // namespace engine
