/*
 * Checks triangle meshes, measures their bounding boxes and builds basic shapes. Boxes, planes and
 * quads go through AddFace and AddQuad, which emit front-facing triangles directly. Cylinders and
 * spheres write vertices and normals first and leave the winding to OrientTrianglesToNormals, so
 * their normals must be complete before that pass. All of it relies on one convention: triangles
 * run clockwise seen from the front, in left-handed axes.
 */
#include "engine/render/mesh.h"

#include <algorithm>
#include <cmath>

#include "engine/spline/road_mesh.h"

namespace engine {

// Stops at the first broken rule, so `why` names one problem at a time and keeps its old text when
// the mesh passes.
bool Mesh::IsValid(std::string* why) const {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (positions.empty() || indices.empty()) return fail("the mesh has no triangles");
  if (indices.size() % 3 != 0) return fail("the index count is not a multiple of 3");
  if (normals.size() != positions.size()) return fail("there must be one normal per position");
  if (!colors.empty() && colors.size() != positions.size())
    return fail("there must be one colour per position, or none");
  for (std::uint32_t i : indices)
    if (i >= positions.size()) return fail("an index points past the last position");
  return true;
}

// The box is cached against version_, even though the method is const. An edit to positions that
// leaves version_ unchanged keeps returning the old box.
void Mesh::LocalBounds(Vector3& center, Vector3& extents) const {
  if (boundsVersion_ != version_) {
    boundsVersion_ = version_;
    // Starting at the first vertex keeps the origin out of the box: x from 2 to 6 gives centre 4
    // and extent 2. An empty mesh gets a zero-size box at the origin.
    Vector3 lo = positions.empty() ? Vector3::zero() : positions[0], hi = lo;
    for (Vector3 p : positions) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    boundsCenter_ = (lo + hi) * 0.5f;
    boundsExtents_ = (hi - lo) * 0.5f;
  }
  center = boundsCenter_;
  extents = boundsExtents_;
}

// Needs one normal per position and indices in range, since it checks neither.
void Mesh::OrientTrianglesToNormals() {
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    Vector3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
    // The sum is not normalised because only the sign of the dot product counts. A zero-area
    // triangle gives 0 and stays as it is.
    Vector3 n = normals[indices[t]] + normals[indices[t + 1]] + normals[indices[t + 2]];
    // Clockwise seen from the front makes Cross(b - a, c - a) point along the normal.
    if (Vector3::Dot(Vector3::Cross(b - a, c - a), n) < 0.0f) std::swap(indices[t + 1], indices[t + 2]);
  }
  MarkChanged();
}

namespace {
// Adds a quad whose corners are given clockwise as seen from the front.
void AddQuad(Mesh& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 normal) {
  // Taken before the corners are added, so a second quad starts at 4 and gets indices 4, 5, 6, 4,
  // 6, 7.
  auto base = static_cast<std::uint32_t>(m.positions.size());
  for (Vector3 p : {a, b, c, d}) {
    m.positions.push_back(p);
    m.normals.push_back(normal);
  }
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

// A face of half-extents `r` (right) and `u` (up) around `center`, seen from outside along -normal.
void AddFace(Mesh& m, Vector3 center, Vector3 normal, Vector3 up, float halfRight, float halfUp) {
  Vector3 right = Vector3::Cross(up, -normal);  // left-handed: right = up x forward
  Vector3 r = right * halfRight, u = up * halfUp;
  // Bottom left, top left, top right, bottom right: the clockwise order AddQuad expects.
  AddQuad(m, center - r - u, center - r + u, center + r + u, center + r - u, normal);
}
}  // namespace

std::shared_ptr<Mesh> Mesh::Box(Vector3 size) {
  auto m = std::make_shared<Mesh>();
  Vector3 h = size * 0.5f;
  AddFace(*m, {0, 0, -h.z}, Vector3::back(), Vector3::up(), h.x, h.y);
  AddFace(*m, {0, 0, h.z}, Vector3::forward(), Vector3::up(), h.x, h.y);
  // On the left and right faces the horizontal edge runs along z, hence h.z as the half width.
  AddFace(*m, {-h.x, 0, 0}, Vector3::left(), Vector3::up(), h.z, h.y);
  AddFace(*m, {h.x, 0, 0}, Vector3::right(), Vector3::up(), h.z, h.y);
  // Here `up` cannot be the y axis: parallel to the normal, it would make AddFace's cross product
  // zero and collapse the face.
  AddFace(*m, {0, h.y, 0}, Vector3::up(), Vector3::forward(), h.x, h.z);
  AddFace(*m, {0, -h.y, 0}, Vector3::down(), Vector3::back(), h.x, h.z);
  return m;
}

std::shared_ptr<Mesh> Mesh::Plane(float size) {
  auto m = std::make_shared<Mesh>();
  AddFace(*m, Vector3::zero(), Vector3::up(), Vector3::forward(), size * 0.5f, size * 0.5f);
  return m;
}

std::shared_ptr<Mesh> Mesh::Quad() {
  auto m = std::make_shared<Mesh>();
  AddFace(*m, Vector3::zero(), Vector3::back(), Vector3::up(), 0.5f, 0.5f);
  return m;
}

std::shared_ptr<Mesh> Mesh::Cylinder(float radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  if (segments < 3) segments = 3;
  float h = height * 0.5f;
  auto ring = [&](int i) {
    float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
    return Vector3{std::cos(a), 0, std::sin(a)};
  };
  for (int i = 0; i < segments; ++i) {
    // Neighbouring segments repeat their shared edge with the same outward direction as normal, so
    // the side shades as a smooth curve.
    Vector3 d0 = ring(i), d1 = ring(i + 1);
    // Side quads use the smooth normal at each edge.
    auto base = static_cast<std::uint32_t>(m->positions.size());
    for (auto [d, y] : {std::pair{d0, -h}, std::pair{d0, h}, std::pair{d1, h}, std::pair{d1, -h}}) {
      m->positions.push_back(d * radius + Vector3{0, y, 0});
      m->normals.push_back(d);
    }
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) m->indices.push_back(base + k);
    // Caps get vertices of their own because their normals point along y, which keeps the rim
    // sharp. Both use the same index order, so the top one comes out backwards and relies on the
    // final orientation pass.
    for (float side : {1.0f, -1.0f}) {
      auto c = static_cast<std::uint32_t>(m->positions.size());
      Vector3 up{0, side, 0};
      m->positions.push_back({0, h * side, 0});
      m->positions.push_back(d0 * radius + Vector3{0, h * side, 0});
      m->positions.push_back(d1 * radius + Vector3{0, h * side, 0});
      for (int k = 0; k < 3; ++k) m->normals.push_back(up);
      for (std::uint32_t k : {0u, 1u, 2u}) m->indices.push_back(c + k);
    }
  }
  m->OrientTrianglesToNormals();
  return m;
}

std::shared_ptr<Mesh> Mesh::Sphere(float radius, int rings, int segments) {
  auto m = std::make_shared<Mesh>();
  // With a single ring both pole tests below would skip their triangle, leaving no surface.
  if (rings < 2) rings = 2;
  if (segments < 3) segments = 3;
  for (int r = 0; r <= rings; ++r) {
    float polar = kPi * static_cast<float>(r) / static_cast<float>(rings);
    // Runs to s == segments, so each row repeats its first point at the seam and has segments + 1
    // vertices. With 8 segments, at(2, 3) is 2 * 9 + 3 = 21.
    for (int s = 0; s <= segments; ++s) {
      float azimuth = 2.0f * kPi * static_cast<float>(s) / static_cast<float>(segments);
      Vector3 n{std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth)};
      m->positions.push_back(n * radius);
      m->normals.push_back(n);
    }
  }
  auto at = [&](int r, int s) { return static_cast<std::uint32_t>(r * (segments + 1) + s); };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      // All points of a pole row coincide, so this triangle would have no area in the first row,
      // nor would the next one in the last.
      if (r != 0) m->indices.insert(m->indices.end(), {at(r, s), at(r + 1, s), at(r, s + 1)});
      if (r != rings - 1) m->indices.insert(m->indices.end(), {at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)});
    }
  m->OrientTrianglesToNormals();
  return m;
}

// Takes the road's winding as it comes, with no orientation pass.
std::shared_ptr<Mesh> Mesh::FromRoad(const RoadMesh& road) {
  auto m = std::make_shared<Mesh>();
  m->positions = road.positions;
  m->normals = road.normals;
  m->indices = road.indices;
  return m;
}

}  // namespace engine
