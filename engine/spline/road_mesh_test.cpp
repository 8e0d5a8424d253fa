/*
 * Builds roads from small splines with known shapes and checks the vertices, winding and boxes
 * against positions worked out by hand or queried from the same spline. The fixture supplies a
 * World in which Make() creates an object with a Spline component, and each test passes that
 * spline to BuildRoadMesh or BuildRoadBoxes. Straight roads give exact coordinates; curved,
 * descending ones check properties that must hold along the whole road.
 */
#include "engine/spline/road_mesh.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/world.h"
#include "engine/spline/spline.h"

namespace engine {
namespace {

class RoadMeshTest : public ::testing::Test {
 protected:
  // The object lives in the fixture's world, so the returned pointer is for use within the test
  // and must not be deleted.
  Spline* Make(std::vector<Vector3> points) {
    SplineDef def;
    def.points = std::move(points);
    return world.CreateObject("road")->AddComponent<Spline>(def);
  }
  World world;
};

TEST_F(RoadMeshTest, RibbonRowsEverySegmentAndAtTheEnd) {
  Spline* s = Make({{0, 0, 0}, {0, 0, 10}});
  RoadMeshDef def;
  def.width = 4;
  def.segmentLength = 3;
  RoadMesh m = BuildRoadMesh(*s, def);
  ASSERT_EQ(m.positions.size(), 10u);  // rows at 0, 3, 6, 9, 10 m
  ASSERT_EQ(m.normals.size(), 10u);
  ASSERT_EQ(m.uvs.size(), 10u);
  // Five rows enclose four quads of six indices each.
  ASSERT_EQ(m.indices.size(), 24u);
  ExpectNear(m.positions[0], {-2, 0, 0}, 1e-4f);
  ExpectNear(m.positions[1], {2, 0, 0}, 1e-4f);
  // Vertices go left then right per row, so index 6 is the left edge of row 3, at 9 m.
  ExpectNear(m.positions[6], {-2, 0, 9}, 1e-4f);
  ExpectNear(m.positions[9], {2, 0, 10}, 1e-4f);
  EXPECT_NEAR(m.uvs[9].y, 10.0f / def.uvMetresPerRepeat, 1e-5f);
  for (Vector3 n : m.normals) ExpectNear(n, {0, 1, 0}, 1e-5f);
  for (std::uint32_t i : m.indices) EXPECT_LT(i, m.positions.size());
}

TEST_F(RoadMeshTest, TrianglesFaceTheNormalOnACurvedRoad) {
  Spline* s = Make({{0, 0, 0}, {0, -2, 20}, {15, -4, 30}, {30, -5, 30}});
  RoadMesh m = BuildRoadMesh(*s, {});
  ASSERT_GT(m.indices.size(), 30u);
  for (std::size_t t = 0; t < m.indices.size(); t += 3) {
    Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    // In index order the cross product must point to the normal's side. For a straight road along
    // +z the first triangle gives (0, 0, 1) x (8, 0, 0) = (0, 8, 0), which is up.
    Vector3 face = Vector3::Cross(b - a, c - a);
    Vector3 n = m.normals[m.indices[t]];
    EXPECT_GT(Vector3::Dot(face, n), 0.0f) << "triangle " << t / 3;
  }
  // Every row is the road's width across, centred on the curve.
  for (std::size_t row = 0; row < m.positions.size() / 2; ++row) {
    Vector3 l = m.positions[2 * row], r = m.positions[2 * row + 1];
    EXPECT_NEAR(Vector3::Distance(l, r), 8.0f, 1e-3f);
    // The row's arc distance is not stored in the mesh, so it is recovered from the midpoint;
    // looking that distance up again must lead back to the same point.
    float d = s->GetNearestDistance((l + r) * 0.5f);
    ExpectNear((l + r) * 0.5f, s->GetPointAtDistance(d), 2e-3f);
  }
}

TEST_F(RoadMeshTest, BoxesCarryTheRoadSurfaceOnTheirTopFaces) {
  Spline* s = Make({{0, 0, 0}, {0, -3, 20}, {10, -6, 40}});
  RoadBoxesDef def;
  def.thickness = 1;
  def.segmentLength = 2;
  std::vector<RoadBox> boxes = BuildRoadBoxes(*s, def);
  // Uses the same 1e-4 tolerance as the builder, otherwise a length just over a whole number of
  // steps would expect one box too many.
  ASSERT_EQ(boxes.size(), static_cast<std::size_t>(std::ceil(s->length() / 2 - 1e-4f)));
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const RoadBox& b = boxes[k];
    Vector3 from = s->GetPointAtDistance(2.0f * static_cast<float>(k));
    // The last box is usually shorter than 2 m, so its far end is capped at the curve's length.
    Vector3 to = s->GetPointAtDistance(std::min(2.0f * static_cast<float>(k + 1), s->length()));
    EXPECT_NEAR(b.size.x, def.width, 1e-6f);
    EXPECT_NEAR(b.size.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b.size.z, Vector3::Distance(from, to) + 2 * def.overlap, 1e-4f);
    // The top face spans the chord between two stations, facing up out of the road.
    Vector3 up = b.rotation * Vector3::up();
    ExpectNear(b.center + up * 0.5f, (from + to) * 0.5f, 1e-4f);
    EXPECT_NEAR(Vector3::Dot(b.rotation * Vector3::forward(), (to - from).normalized()), 1.0f, 1e-5f);
    EXPECT_GT(up.y, 0.9f);
  }
  // The first box leans down with the descent.
  EXPECT_GT(boxes.front().rotation.x, 0.0f);
}

TEST_F(RoadMeshTest, LocalSpaceIgnoresTheSplineObjectsPlacement) {
  Spline* s = Make({{0, 0, 0}, {0, 0, 10}});
  s->transform().SetPosition({100, 5, -3});
  s->transform().SetRotation(Quaternion::Euler(0, 90, 0));
  RoadMeshDef def;
  def.space = RoadSpace::kSplineLocal;
  RoadMesh local = BuildRoadMesh(*s, def);
  ExpectNear(local.positions[0], {-4, 0, 0}, 1e-3f);
  ExpectNear(local.positions.back(), {4, 0, 10}, 1e-3f);
  RoadMesh world_ = BuildRoadMesh(*s, {});
  // A yaw of 90 degrees takes local (4, 0, 10) to (10, 0, -4); adding (100, 5, -3) gives (110, 5,
  // -7).
  ExpectNear(world_.positions.back(), {110, 5, -7}, 1e-3f);  // right of the road is world -z
}

TEST_F(RoadMeshTest, NoLengthOrBadStepGivesNothing) {
  // One control point makes a valid spline without any segment, so its length is 0.
  Spline* point = Make({{1, 1, 1}});
  EXPECT_TRUE(BuildRoadMesh(*point).positions.empty());
  EXPECT_TRUE(BuildRoadBoxes(*point).empty());
  Spline* line = Make({{0, 0, 0}, {0, 0, 10}});
  RoadMeshDef bad;
  bad.segmentLength = 0;
  EXPECT_TRUE(BuildRoadMesh(*line, bad).indices.empty());
}

}  // namespace
}  // namespace engine
