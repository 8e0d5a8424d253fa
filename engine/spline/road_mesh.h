#pragma once
// Road geometry along a spline: a flat ribbon for the renderer and a chain of boxes for static
// colliders. Both sample the spline every `segmentLength` metres of arc (the last step ends
// exactly at the spline's end), with the road's right and up taken from the spline's rotation.

#include <cstdint>
#include <vector>

#include "engine/core/math.h"

namespace engine {

class Spline;

// In which space the generated geometry is expressed.
enum class RoadSpace : std::uint8_t {
  kWorld,        // world metres
  kSplineLocal,  // local to the spline's object (place the mesh on that object)
};

struct RoadMeshDef {
  float width = 8.0f;          // metres across the road
  float segmentLength = 1.0f;  // metres of arc between two rows of vertices (> 0)
  float uvMetresPerRepeat = 8.0f;  // metres of road per texture repeat along it (> 0)
  RoadSpace space = RoadSpace::kWorld;
};

// A triangle list: two vertices (left, right) per row, two triangles per quad, wound clockwise
// when seen from the side the normals point to (the engine's front face).
struct RoadMesh {
  std::vector<Vector3> positions;  // metres
  std::vector<Vector3> normals;    // unit
  std::vector<Vector2> uvs;        // u across (0 left, 1 right), v along in repeats
  std::vector<std::uint32_t> indices;
};

// Builds the ribbon; empty when the spline has no length.
RoadMesh BuildRoadMesh(const Spline& spline, const RoadMeshDef& def = {});

struct RoadBoxesDef {
  float width = 8.0f;          // metres across
  float thickness = 0.5f;      // metres; the top face lies on the curve
  float segmentLength = 2.0f;  // metres of arc per box (> 0)
  float overlap = 0.05f;       // extra metres at each end so neighbours leave no seam
  RoadSpace space = RoadSpace::kWorld;
};

// One static box collider of the road.
struct RoadBox {
  Vector3 center;       // metres
  Quaternion rotation;  // forward along the road, up out of its surface
  Vector3 size;         // full extents in metres: x across, y thickness, z along
};

// Boxes whose top faces follow the chords of the curve; empty when the spline has no length.
std::vector<RoadBox> BuildRoadBoxes(const Spline& spline, const RoadBoxesDef& def = {});

}  // namespace engine
