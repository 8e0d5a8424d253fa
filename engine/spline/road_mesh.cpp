/*
 * Turns a spline into road geometry by cutting its arc length into stations, taking a frame
 * (point, right, up, rotation) at each, and joining neighbouring frames. BuildRoadMesh emits two
 * vertices per station and stitches the rows with indices, while BuildRoadBoxes lays one box along
 * the chord between two consecutive frames. Both use the same station and frame helpers, so equal
 * segment lengths give the mesh and the boxes the same cuts.
 */
#include "engine/spline/road_mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/spline/spline.h"

namespace engine {

namespace {

// Arc distances of the rows: every `step` metres, the last one exactly at the end.
std::vector<float> Stations(float length, float step) {
  std::vector<float> out;
  // Written as negated comparisons so that NaN is rejected along with zero and negative values.
  if (!(length > 0.0f) || !(step > 0.0f)) return out;
  // The small tolerance keeps rounding in length / step from adding a sliver row: 10.00005 m at 1
  // m gives 10 steps, not 11. A length of 10 with step 3 gives 4 steps and rows at 0, 3, 6, 9 and
  // 10. At least one step remains for very short curves.
  int count = std::max(1, static_cast<int>(std::ceil(length / step - 1e-4f)));
  out.reserve(static_cast<std::size_t>(count) + 1);
  for (int i = 0; i < count; ++i) out.push_back(static_cast<float>(i) * step);
  out.push_back(length);
  return out;
}

struct Frame {
  Vector3 point, right, up;
  Quaternion rotation;
};

Frame FrameAt(const Spline& spline, float distance, RoadSpace space) {
  Frame f;
  f.point = spline.GetPointAtDistance(distance);
  f.rotation = spline.GetRotationAtDistance(distance);
  if (space == RoadSpace::kSplineLocal) {
    const Transform& t = spline.transform();
    f.point = t.InverseTransformPoint(f.point);
    // Queries answer in world space, so the object's rotation is taken off on the left before
    // right and up are derived from the result.
    f.rotation = t.rotation().Inverse() * f.rotation;
  }
  f.right = f.rotation * Vector3::right();
  f.up = f.rotation * Vector3::up();
  return f;
}

}  // namespace

RoadMesh BuildRoadMesh(const Spline& spline, const RoadMeshDef& def) {
  RoadMesh mesh;
  if (!(def.segmentLength > 0.0f)) {
    log::Warning("BuildRoadMesh: segment length must be positive");
    return mesh;
  }
  std::vector<float> stations = Stations(spline.length(), def.segmentLength);
  if (stations.empty()) return mesh;
  const float half = def.width * 0.5f;
  const float repeat = def.uvMetresPerRepeat > 0.0f ? def.uvMetresPerRepeat : 1.0f;
  mesh.positions.reserve(stations.size() * 2);
  mesh.normals.reserve(stations.size() * 2);
  mesh.uvs.reserve(stations.size() * 2);
  for (float d : stations) {
    Frame f = FrameAt(spline, d, def.space);
    mesh.positions.push_back(f.point - f.right * half);
    mesh.positions.push_back(f.point + f.right * half);
    mesh.normals.push_back(f.up);
    mesh.normals.push_back(f.up);
    mesh.uvs.push_back({0.0f, d / repeat});
    mesh.uvs.push_back({1.0f, d / repeat});
  }
  mesh.indices.reserve((stations.size() - 1) * 6);
  // Row 0 produces 0, 2, 1 and 1, 2, 3. Swapping two indices of a triangle would turn its face
  // away from the normal.
  for (std::uint32_t row = 0; row + 1 < stations.size(); ++row) {
    std::uint32_t l0 = row * 2, r0 = l0 + 1, l1 = l0 + 2, r1 = l0 + 3;
    mesh.indices.insert(mesh.indices.end(), {l0, l1, r0, r0, l1, r1});
  }
  return mesh;
}

std::vector<RoadBox> BuildRoadBoxes(const Spline& spline, const RoadBoxesDef& def) {
  std::vector<RoadBox> boxes;
  if (!(def.segmentLength > 0.0f)) {
    log::Warning("BuildRoadBoxes: segment length must be positive");
    return boxes;
  }
  std::vector<float> stations = Stations(spline.length(), def.segmentLength);
  if (stations.empty()) return boxes;
  boxes.reserve(stations.size() - 1);
  Frame a = FrameAt(spline, stations.front(), def.space);
  for (std::size_t i = 1; i < stations.size(); ++i) {
    Frame b = FrameAt(spline, stations[i], def.space);
    Vector3 chord = b.point - a.point;
    float chordLength = chord.magnitude();
    // A chord this short has no usable direction, so its box is dropped; the result can therefore
    // hold fewer boxes than there are steps.
    if (chordLength > kEpsilon) {
      Vector3 up = (a.up + b.up).normalized();
      // Opposite ups at the two ends cancel to zero, in which case the world up stands in.
      Quaternion rotation = Quaternion::LookRotation(chord, up.sqrMagnitude() > 0 ? up : Vector3::up());
      Vector3 boxUp = rotation * Vector3::up();
      RoadBox box;
      box.rotation = rotation;
      // The chord's midpoint is lowered by half the thickness along the box's own up, which leaves
      // the top face on the chord.
      box.center = (a.point + b.point) * 0.5f - boxUp * (def.thickness * 0.5f);
      box.size = {def.width, def.thickness, chordLength + 2.0f * def.overlap};
      boxes.push_back(box);
    }
    a = b;
  }
  return boxes;
}

}  // namespace engine
