// The ground shaped along a road: it never rises through the road, it meets each piece at its
// foot, it reaches past the fog around the road, and a level's pieces are found by their feet.

#include "engine/builtin/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/mesh_test_support.h"
#include "engine/render/render_settings.h"

namespace engine {
namespace {

using engine::testing::SurfaceHeight;

// The same over every piece of the ground, as seen from near or from afar.
std::optional<float> GroundHeight(const std::vector<GroundPiece>& pieces, bool far, float x, float z) {
  std::optional<float> best;
  for (const GroundPiece& piece : pieces)
    if (std::optional<float> y = SurfaceHeight(far ? *piece.far : *piece.near, x, z); y && (!best || *y > *best)) best = y;
  return best;
}

// The lowest and highest of the triangles over (x, z) of a mesh seen from above (sides left out).
std::pair<float, float> HeightSpan(const Mesh& m, float x, float z) {
  float lo = std::numeric_limits<float>::max(), hi = -lo;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    Vector3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
    float det = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
    if (std::fabs(det) < 1e-6f) continue;
    float l1 = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / det;
    float l2 = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / det;
    float l3 = 1 - l1 - l2;
    if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f) continue;
    float y = l1 * a.y + l2 * b.y + l3 * c.y;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  return {lo, hi};
}

// An S-bend falling 14 m over about 200 m, a metre between points.
std::vector<Vector3> SBend() {
  std::vector<Vector3> road;
  for (int i = 0; i <= 200; ++i) {
    float s = static_cast<float>(i);
    road.push_back({18.0f * std::sin(s / 200.0f * 2.0f * kPi), 14.0f - 0.07f * s, s});
  }
  return road;
}

TerrainDef SmallDef() {
  TerrainDef def;
  def.farMargin = 320;  // past the fog's end of 260 m
  return def;
}

TEST(TerrainShape, TheGroundStaysUnderTheRoadAndItsShoulders) {
  // A lane's slab across the road (the ground just under its top) and a lot below the road's end
  // pull the ground up or down nearby; the hills grow close by. None of it may come through the
  // asphalt; nor through the verge, but where a lane's slab and its own verge cover it.
  std::vector<GroundPad> pads = {{{0, 100}, {1, 0}, {50, 3.5f}, 7.0f - 0.03f}, {{0, 208}, {1, 0}, {7, 7}, -0.03f}};
  TerrainShape shape(SmallDef(), SBend(), pads);
  std::vector<GroundPiece> ground = shape.BuildGround();
  std::shared_ptr<Mesh> road = shape.BuildRoad();
  const std::vector<Vector3>& line = shape.road();
  int checked = 0;
  for (bool far : {false, true})
  for (std::size_t i = 1; i + 1 < line.size(); i += 7) {
    Vector3 f = line[i + 1] - line[i - 1];
    f.y = 0;
    Vector3 right = Vector3::Cross(Vector3::up(), f.normalized());
    for (float side : {-4.3f, -3.4f, -1.0f, 0.0f, 2.0f, 3.4f, 4.3f}) {
      Vector3 p = line[i] + right * side;
      if (std::fabs(side) > 3.5f && std::fabs(p.z - 100) < 3.5f + 10.0f) continue;
      std::optional<float> g = GroundHeight(ground, far, p.x, p.z), r = SurfaceHeight(*road, p.x, p.z);
      ASSERT_TRUE(g && r) << "row " << i << " side " << side;
      EXPECT_LT(*g, *r - 0.05f) << "the ground " << (far ? "seen from afar " : "") << "comes through the road at row "
                                << i << ", " << side << " m across";
      ++checked;
    }
  }
  EXPECT_GT(checked, 200);
}

TEST(TerrainShape, EachEndOfTheRoadSlopesIntoTheGroundWithoutACut) {
  // Walking out past either end of the road, along it and at the edge of the asphalt, the top
  // surface (the road or the ground) never steps down at once: no face of the road's end shows.
  TerrainShape shape(SmallDef(), SBend(), {});
  std::vector<GroundPiece> ground = shape.BuildGround();
  std::shared_ptr<Mesh> road = shape.BuildRoad();
  const std::vector<Vector3>& line = shape.road();
  struct End {
    const char* what;
    Vector3 at, inner;
  };
  const End ends[] = {{"the start", line.front(), line[1]}, {"the end", line.back(), line[line.size() - 2]}};
  for (const End& e : ends) {
    Vector3 ahead = e.at - e.inner;
    ahead.y = 0;
    ahead = ahead.normalized();
    const Vector3 right = Vector3::Cross(Vector3::up(), ahead);
    for (float across : {0.0f, 3.0f, -4.0f}) {
      std::optional<float> last;
      for (float s = -0.5f; s <= 3.0f; s += 0.05f) {
        Vector3 p = e.at + ahead * s + right * across;
        std::optional<float> top = GroundHeight(ground, false, p.x, p.z);
        if (std::optional<float> r = SurfaceHeight(*road, p.x, p.z); r && (!top || *r > *top)) top = r;
        ASSERT_TRUE(top) << e.what;
        if (last) {
          EXPECT_LT(*last - *top, 0.06f) << e.what << ": a cut " << s << " m past it, " << across << " m across";
        }
        last = top;
      }
    }
  }
}

TEST(TerrainShape, EachPieceStandsOnTheGroundAtItsFoot) {
  struct Case {
    const char* what;
    GroundPad pad;
  };
  // Feet beside the S-bend: at, above and below the road's height there, small and large.
  const Case cases[] = {
      {"a tree's trunk at the road's height", {{-10, 30}, {1, 0}, {0.3f, 0.3f}, 14.0f - 0.07f * 30 - 0.2f}},
      {"a sign's post down in the ditch", {{6.8f, 2}, {1, 0}, {0.075f, 0.075f}, 13.86f - 0.4f}},
      {"a tree on the hill side, above the road", {{40, 60}, {1, 0}, {0.3f, 0.3f}, 12.0f}},
      {"a lot lower than the road's end", {{0, 214}, {1, 0}, {7, 7}, -0.03f}},
      {"a turned lane across the road", {{-9, 150}, {0.96f, 0.28f}, {50, 3.5f}, 3.5f}},
  };
  std::vector<GroundPad> pads;
  for (const Case& c : cases) pads.push_back(c.pad);
  TerrainShape shape(SmallDef(), SBend(), pads);
  std::vector<GroundPiece> ground = shape.BuildGround();
  for (const Case& c : cases) {
    const GroundPad& p = c.pad;
    Vector2 across{-p.axis.y, p.axis.x};
    // The centre and the corners of the foot.
    for (auto [u, v] : {std::pair{0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}) {
      float x = p.center.x + p.axis.x * p.halfSize.x * u + across.x * p.halfSize.y * v;
      float z = p.center.y + p.axis.y * p.halfSize.x * u + across.y * p.halfSize.y * v;
      if (shape.RoadDistance(x, z) < 5.0f) continue;  // over the road the road carries it
      for (bool far : {false, true}) {
        std::optional<float> g = GroundHeight(ground, far, x, z);
        ASSERT_TRUE(g) << c.what;
        EXPECT_NEAR(*g, p.height, 0.05f) << c.what << (far ? " seen from afar" : "") << " at (" << x << ", " << z << ")";
      }
    }
  }
}

TEST(TerrainShape, TheGroundReachesPastTheFogAndRisesIntoHills) {
  TerrainShape shape(SmallDef(), SBend(), {});
  float highest = -std::numeric_limits<float>::max();
  for (const Vector3& p : shape.road()) {
    EXPECT_LE(shape.groundMin().x, p.x - 300);
    EXPECT_LE(shape.groundMin().y, p.z - 300);
    EXPECT_GE(shape.groundMax().x, p.x + 300);
    EXPECT_GE(shape.groundMax().y, p.z + 300);
  }
  for (float x = -150; x <= 150; x += 10)
    for (float z = -50; z <= 250; z += 10) highest = std::max(highest, shape.Height(x, z));
  EXPECT_GT(highest, 14.0f + 4.0f) << "no hill rises above the road's top";
}

TEST(TerrainShape, PatchesOfEveryCellSizeMeetWithoutACrackNearAndFar) {
  // Along the lattice lines, where patches meet, every triangle over a point has it at the same
  // height, in either version of the ground.
  std::vector<GroundPad> pads = {{{40, 60}, {1, 0}, {0.3f, 0.3f}, 12.0f}, {{0, 214}, {1, 0}, {7, 7}, -0.03f}};
  TerrainDef def;
  def.farMargin = 100;  // room for every size of patch, in less time
  TerrainShape shape(def, SBend(), pads);
  std::vector<GroundPiece> ground = shape.BuildGround();
  const float cell = def.cell;
  int checked = 0;
  for (bool far : {false, true})
    for (const GroundPiece& piece : ground) {
      const Mesh& m = far ? *piece.far : *piece.near;
      Vector3 center, extents;
      m.LocalBounds(center, extents);
      // Every patch's sides lie on lines 8 cells apart; points 2.5 cells apart on them.
      const Vector2 origin = shape.groundMin();
      auto lines = [&](float from, float lo, float hi) {
        std::vector<float> at;
        for (float v = from + std::ceil((lo - from) / (8 * cell)) * 8 * cell; v <= hi; v += 8 * cell) at.push_back(v);
        return at;
      };
      auto check = [&](float x, float z) {
        auto [lo, hi] = HeightSpan(m, x, z);
        if (lo > hi) return true;
        ++checked;
        EXPECT_LT(hi - lo, 0.01f) << (far ? "far: " : "near: ") << "a crack at (" << x << ", " << z << ")";
        return hi - lo < 0.01f;
      };
      for (float x : lines(origin.x, center.x - extents.x, center.x + extents.x))
        for (float z = center.z - extents.z + 0.3f * cell; z < center.z + extents.z; z += 2.5f * cell)
          if (!check(x, z)) return;
      for (float z : lines(origin.y, center.z - extents.z, center.z + extents.z))
        for (float x = center.x - extents.x + 0.3f * cell; x < center.x + extents.x; x += 2.5f * cell)
          if (!check(x, z)) return;
    }
  EXPECT_GT(checked, 1000);
}

class TerrainComponentTest : public ::testing::Test {
 protected:
  TerrainComponentTest() {
    root = std::filesystem::temp_directory_path() /
           ("varnhold-terrain-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root);
    content = &world.GetService<ContentService>();
    content->Configure({root});
    RegisterEngineComponents(content->registry());
  }
  ~TerrainComponentTest() override { std::filesystem::remove_all(root); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(root / (name + ".json")) << text; }

  std::filesystem::path root;
  World world;
  ContentService* content;
};

TEST_F(TerrainComponentTest, ALevelsPiecesAreFoundByTheirFeetAndTheGroundCanBeSwitchedOff) {
  // A tree (trunk on the ground, crown in the air), a sign whose board hangs above its post, a
  // group of them, and a crate that falls by itself (not a piece of the ground).
  Write("Level", R"({ "name": "Level", "children": [
      { "name": "Road", "components": [
          { "type": "Spline", "fields": { "points": [[0, 5, 0], [0, 5, 50], [0, 5, 100]] } },
          { "type": "Terrain", "fields": { "seed": 3 } } ] },
      { "name": "Tree", "transform": { "position": [12, 5, 30] }, "children": [
          { "name": "Trunk", "transform": { "position": [0, 1.5, 0], "scale": [0.6, 3, 0.6] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
          { "name": "Crown", "transform": { "position": [0, 4.2, 0], "scale": [3, 3, 3] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Sphere" } } ] } ] },
      { "name": "Group", "children": [
          { "name": "Sign", "transform": { "position": [-8, 5.5, 60] }, "children": [
              { "name": "Post", "transform": { "position": [0, 1.2, 0], "scale": [0.15, 2.4, 0.15] },
                "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
              { "name": "Board", "transform": { "position": [0, 2.7, 0], "scale": [1, 1, 0.1] },
                "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] } ] } ] },
      { "name": "Crate", "transform": { "position": [20, 9, 10] },
        "components": [ { "type": "Rigidbody" } ],
        "children": [ { "name": "Mesh", "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] } ] } ] })");
  GameObject* level = content->Instantiate("Level");
  ASSERT_NE(level, nullptr);
  Terrain* terrain = level->GetComponentInChildren<Terrain>();
  ASSERT_NE(terrain, nullptr);
  ASSERT_NE(terrain->shape(), nullptr);

  std::vector<GroundPad> pads = FindGroundPads(*level, &terrain->gameObject());
  ASSERT_EQ(pads.size(), 2u) << "the trunk and the post; not the crown, the board or the crate";
  EXPECT_NEAR(pads[0].center.x, 12, 1e-3);
  EXPECT_NEAR(pads[0].center.y, 30, 1e-3);
  EXPECT_NEAR(pads[0].height, 5, 1e-3);
  EXPECT_NEAR(pads[0].halfSize.x, 0.3, 1e-3);
  EXPECT_NEAR(pads[1].center.x, -8, 1e-3);
  EXPECT_NEAR(pads[1].height, 5.5, 1e-3);
  EXPECT_NEAR(terrain->shape()->Height(12, 30), 5, 1e-3);
  EXPECT_NEAR(terrain->shape()->Height(-8, 60), 5.5, 1e-3);

  Transform* ground = terrain->transform().Find("Ground");
  Transform* asphalt = terrain->transform().Find("Asphalt");
  ASSERT_TRUE(ground && asphalt);
  std::vector<MeshRenderer*> pieces = ground->gameObject().GetComponentsInChildren<MeshRenderer>();
  ASSERT_FALSE(pieces.empty());
  for (MeshRenderer* piece : pieces) {
    ASSERT_TRUE(piece->mesh && piece->mesh->IsValid());
    EXPECT_EQ(piece->material->surface, Surface::Grass);
  }
  EXPECT_EQ(asphalt->gameObject().GetComponent<MeshRenderer>()->material->surface, Surface::Asphalt);

  auto shown = [&] {
    int n = 0;
    for (MeshRenderer* piece : pieces) n += piece->enabled() ? 1 : 0;
    return n;
  };
  world.GetService<RenderSettings>().terrain = false;
  world.Step(0.02);
  EXPECT_EQ(shown(), 0);
  EXPECT_TRUE(asphalt->gameObject().GetComponent<MeshRenderer>()->enabled()) << "the road is drawn without its ground";
  world.GetService<RenderSettings>().terrain = true;
  world.Step(0.02);
  EXPECT_EQ(shown(), static_cast<int>(pieces.size()));
}

TEST_F(TerrainComponentTest, WhatStandsOnASlabRestsOnItAndPaintOnItIsNoFoot) {
  // An end site: a lot 0.2 m thick with its top at 1, a house and a raised step on it, a painted
  // line on it; and a crossing: a lane slab with its light post set 0.15 m into the ground.
  Write("Level", R"({ "name": "Level", "children": [
      { "name": "Road", "components": [
          { "type": "Spline", "fields": { "points": [[0, 1, 0], [0, 1, 50], [0, 1, 100]] } },
          { "type": "Terrain" } ] },
      { "name": "Site", "transform": { "position": [30, 1, 80] }, "children": [
          { "name": "Lot", "transform": { "position": [0, -0.1, 0], "scale": [10, 0.2, 10] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
          { "name": "House", "transform": { "position": [3, 1.5, 3], "scale": [3, 3, 3] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
          { "name": "Step", "transform": { "position": [-3, 0.2, -3], "scale": [2, 0.4, 2] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
          { "name": "Paint", "transform": { "position": [0, 0.02, 0], "scale": [3, 0.04, 0.3] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] } ] },
      { "name": "Crossing", "transform": { "position": [0, 1, 40] }, "children": [
          { "name": "Lane", "transform": { "position": [0, -0.2, 0], "scale": [60, 0.4, 7] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] },
          { "name": "Post", "transform": { "position": [5, 1.925, -5], "scale": [0.3, 4.15, 0.3] },
            "components": [ { "type": "MeshRenderer", "fields": { "mesh": "Box" } } ] } ] } ] })");
  GameObject* level = content->Instantiate("Level");
  ASSERT_NE(level, nullptr);
  Terrain* terrain = level->GetComponentInChildren<Terrain>();
  std::vector<GroundPad> pads = FindGroundPads(*level, &terrain->gameObject());
  struct Expect {
    const char* what;
    Vector2 center;
    float height, depth;
  };
  const Expect expected[] = {
      {"the lot: just under its top, filling its thickness", {30, 80}, 1 - 0.03f, 0.17f},
      {"the house, on the lot", {33, 83}, 1 - 0.03f, 0},
      {"the step, on the lot", {27, 77}, 1 - 0.03f, 0},
      {"the lane: just under its top", {0, 40}, 1 - 0.03f, 0.37f},
      {"the light post: at its own foot", {5, 35}, 1 - 0.15f, 0},
  };
  ASSERT_EQ(pads.size(), std::size(expected)) << "the painted line is no foot";
  for (std::size_t i = 0; i < pads.size(); ++i) {
    EXPECT_NEAR(pads[i].center.x, expected[i].center.x, 1e-3) << expected[i].what;
    EXPECT_NEAR(pads[i].center.y, expected[i].center.y, 1e-3) << expected[i].what;
    EXPECT_NEAR(pads[i].height, expected[i].height, 1e-3) << expected[i].what;
    EXPECT_NEAR(pads[i].depth, expected[i].depth, 1e-3) << expected[i].what;
  }
}

}  // namespace
}  // namespace engine
