/*
 * Checks the mesh builders, the validity rules and the version counter. Shapes are judged by their
 * arrays alone, with MisWound comparing each triangle's winding with its normals, so nothing has
 * to be drawn.
 */
#include "engine/render/mesh.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/spline/road_mesh.h"

namespace engine {
namespace {

class MeshTest : public ::testing::Test {
 protected:
  // Counts triangles whose clockwise front does not face along their vertex normals.
  static int MisWound(const Mesh& m) {
    int bad = 0;
    for (std::size_t t = 0; t < m.indices.size(); t += 3) {
      Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
      Vector3 n = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
      // A zero-area triangle counts as bad too, because its cross product is zero;
      // OrientTrianglesToNormals would leave it alone.
      if (Vector3::Dot(Vector3::Cross(b - a, c - a), n) <= 0.0f) ++bad;
    }
    return bad;
  }
};

TEST_F(MeshTest, BuiltInShapesAreValidAndWoundClockwiseTowardsTheirNormals) {
  struct Case {
    const char* name;
    std::function<std::shared_ptr<Mesh>()> make;
    std::size_t triangles;
  };
  // The expected counts follow from the construction: a cylinder has two side and two cap
  // triangles per segment, 8 * 4 = 32, and a sphere loses one triangle per segment at each pole, 6
  // * (2 * 4 - 2) = 36.
  const Case cases[] = {
      {"box", [] { return Mesh::Box(); }, 12},
      {"quad", [] { return Mesh::Quad(); }, 2},
      {"plane", [] { return Mesh::Plane(); }, 2},
      {"cylinder", [] { return Mesh::Cylinder(0.5f, 2.0f, 8); }, 8 * 4},
      {"sphere", [] { return Mesh::Sphere(0.5f, 4, 6); }, 6 * (2 * 4 - 2)},
  };
  for (const Case& c : cases) {
    auto m = c.make();
    std::string why;
    EXPECT_TRUE(m->IsValid(&why)) << c.name << ": " << why;
    EXPECT_EQ(m->indices.size() / 3, c.triangles) << c.name;
    EXPECT_EQ(MisWound(*m), 0) << c.name;
  }
}

TEST_F(MeshTest, BoxSpansItsSizeAndQuadFacesTheCamera) {
  auto box = Mesh::Box({2, 4, 6});
  // Starts inverted and far outside the box, so the first position replaces both bounds.
  Vector3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  for (Vector3 p : box->positions) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  EXPECT_EQ(lo, (Vector3{-1, -2, -3}));
  EXPECT_EQ(hi, (Vector3{1, 2, 3}));
  auto quad = Mesh::Quad();
  for (Vector3 n : quad->normals) EXPECT_EQ(n, Vector3::back());
}

TEST_F(MeshTest, InvalidArraysAreReported) {
  struct Case {
    const char* name;
    std::function<void(Mesh&)> breakIt;
  };
  // Each edit breaks one rule of a valid box with 24 positions and 36 indices: popping an index
  // leaves 35, not a multiple of 3, and popping a normal leaves 23 for 24 positions.
  const Case cases[] = {
      {"index past the end", [](Mesh& m) { m.indices[0] = 999; }},
      {"partial triangle", [](Mesh& m) { m.indices.pop_back(); }},
      {"missing normals", [](Mesh& m) { m.normals.pop_back(); }},
      {"short colours", [](Mesh& m) { m.colors.assign(1, Color::red()); }},
      {"empty", [](Mesh& m) { m.indices.clear(); }},
  };
  for (const Case& c : cases) {
    auto m = Mesh::Box();
    c.breakIt(*m);
    std::string why;
    EXPECT_FALSE(m->IsValid(&why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST_F(MeshTest, RoadRibbonKeepsItsGeometryAndEditsBumpTheVersion) {
  RoadMesh road;
  road.positions = {{-4, 0, 0}, {4, 0, 0}, {-4, 0, 1}, {4, 0, 1}};
  road.normals.assign(4, Vector3::up());
  // Already clockwise from above: for 0, 2, 3 the edges (0, 0, 1) and (8, 0, 1) have the cross
  // product (0, 8, 0), along the normals. FromRoad must therefore keep this order.
  road.indices = {0, 2, 3, 0, 3, 1};
  auto m = Mesh::FromRoad(road);
  EXPECT_TRUE(m->IsValid());
  EXPECT_EQ(m->indices, road.indices);
  EXPECT_EQ(MisWound(*m), 0);
  std::uint32_t v = m->version();
  m->colors.assign(4, Color::red());
  // The colours were written straight into the array, so this call is what announces the edit.
  m->MarkChanged();
  EXPECT_GT(m->version(), v);
}

}  // namespace
}  // namespace engine
