/*
 * These tests build roads from templates and from code, step the world so that the roads start,
 * and then check the ribbon's vertices, the list of boxes and the logged errors. Whether the boxes
 * really are in the physics world is tested by dropping bodies: one that comes to rest found a box
 * under it, one that sinks well below the surface did not.
 */
#include "engine/builtin/road.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"

namespace engine {
namespace {

constexpr double kStep = 0.02;

class RoadTest : public ::testing::Test {
 protected:
  // The folder name joins the fixture's address and the test's name, so tests running at the same
  // time in different processes stay apart even if their addresses match. The types are registered
  // before a test can load a template.
  RoadTest() {
    root = std::filesystem::temp_directory_path() /
           ("varnhold-road-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root / "Materials");
    content = &world.GetService<ContentService>();
    content->Configure({root});
    RegisterEngineComponents(content->registry());
    std::ofstream(root / "Materials" / "Asphalt.json") << R"({ "color": "#505258" })";
  }
  ~RoadTest() override { std::filesystem::remove_all(root); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(root / (name + ".json")) << text; }
  // A flat, straight 40 m road along +z whose spline sits on "Path"; the road object is at x = 5.
  GameObject* Level(const std::string& roadFields) {
    // roadFields is pasted in behind a comma, so it must hold at least one field and no trailing
    // comma.
    Write("Level", R"({ "name": "Level", "children": [
        { "name": "Path", "components": [ { "type": "Spline", "fields": { "points": [[0, 0, 0], [0, 0, 20], [0, 0, 40]] } } ] },
        { "name": "Surface", "transform": { "position": [5, 0, 0] },
          "components": [ { "type": "Road", "fields": { "spline": "Path", )" + roadFields + R"( } } ] } ] })");
    GameObject* level = content->Instantiate("Level");
    world.Step(kStep);  // roads are built at their start
    return level;
  }
  // The box keeps its collider's default size, 1 m a side as the resting heights below show: on a
  // surface at y = 0 its centre settles at 0.5.
  Rigidbody* DropBox(Vector3 at) {
    GameObject* o = world.CreateObject("box");
    o->transform().SetPosition(at);
    o->AddComponent<BoxCollider>();
    return o->AddComponent<Rigidbody>();
  }

  std::filesystem::path root;
  World world;
  ContentService* content;
};

TEST_F(RoadTest, ATemplateLaysOutTheRibbonAndTheBoxes) {
  GameObject* level = Level(R"("width": 6, "thickness": 0.4, "boxCount": 8, "material": "Materials/Asphalt")");
  ASSERT_NE(level, nullptr);
  GameObject& surface = level->transform().Find("Surface")->gameObject();
  Road* road = surface.GetComponent<Road>();
  ASSERT_NE(road, nullptr);

  ASSERT_EQ(road->boxes().size(), 8u);
  for (const RoadBox& b : road->boxes()) {
    EXPECT_FLOAT_EQ(b.size.x, 6);
    EXPECT_FLOAT_EQ(b.size.y, 0.4f);
    EXPECT_NEAR(b.size.z, 5 + 2 * 0.05f, 1e-3f);  // 40 m in 8, plus the overlap at both ends
    EXPECT_NEAR(b.center.x, 0, 1e-4f);           // boxes are world geometry, on the spline
    // Half of the 0.4 m thickness below the spline puts the top face at y = 0.
    EXPECT_NEAR(b.center.y, -0.2f, 1e-4f);       // top face on the surface
  }

  auto* renderer = surface.GetComponent<MeshRenderer>();
  ASSERT_TRUE(renderer && renderer->mesh);
  EXPECT_EQ(renderer->material, content->LoadAsset<Material>("Materials/Asphalt").value);
  // The ribbon is drawn at the road object (x = 5): its vertices are 3 m either side of x = 0.
  auto [minX, maxX] = std::minmax_element(renderer->mesh->positions.begin(), renderer->mesh->positions.end(),
                                          [](Vector3 a, Vector3 b) { return a.x < b.x; });
  // The world edges at x = -3 and 3, less the object's 5, give -8 and -2.
  EXPECT_NEAR(minX->x, -8, 1e-4f);
  EXPECT_NEAR(maxX->x, -2, 1e-4f);
  EXPECT_NEAR(renderer->mesh->positions.back().z, 40, 1e-3f);
}

// Takes one road through being active, switched off, rebuilt and destroyed, dropping a new body at
// each stage. The bodies land at different z so that they do not fall on one another.
TEST_F(RoadTest, VehiclesRestOnItWhileItIsActive) {
  GameObject* level = Level(R"("width": 6, "boxLength": 10)");
  ASSERT_NE(level, nullptr);
  GameObject& surface = level->transform().Find("Surface")->gameObject();
  // 40 m of path in boxes of 10 m.
  EXPECT_EQ(surface.GetComponent<Road>()->boxes().size(), 4u);

  Rigidbody* held = DropBox({0, 3, 20});
  // 150 steps of 0.02 s are 3 s, enough to fall and settle.
  world.RunFrames(150, kStep);
  EXPECT_NEAR(held->transform().position().y, 0.5f, 0.03f);

  surface.SetActive(false);
  Rigidbody* falling = DropBox({0, 3, 30});
  world.RunFrames(60, kStep);
  // Without boxes the body passes y = 0 and keeps going; resting on the road would leave it at
  // 0.5.
  EXPECT_LT(falling->transform().position().y, -1.0f);

  // Back on, and rebuilt wider: the boxes are replaced, not added twice.
  surface.SetActive(true);
  Road* road = surface.GetComponent<Road>();
  road->width = 12;
  road->Rebuild();
  EXPECT_FLOAT_EQ(road->boxes().front().size.x, 12);
  Rigidbody* wide = DropBox({5, 3, 10});  // outside the old 6 m, inside the new 12 m
  world.RunFrames(150, kStep);
  EXPECT_NEAR(wide->transform().position().y, 0.5f, 0.03f);

  // Destroying the level must take the boxes out of the physics world as well, or the next body
  // would land on them.
  world.Destroy(level);
  Rigidbody* after = DropBox({0, 3, 5});
  world.RunFrames(60, kStep);
  EXPECT_LT(after->transform().position().y, -1.0f);
}

TEST_F(RoadTest, CodeSetsTheFieldsBeforeTheRoadIsBuilt) {
  GameObject* path = world.CreateObject("Path");
  auto* spline = path->AddComponent<Spline>();
  spline->SetPoints({{0, 0, 0}, {0, 0, 30}}, {});
  // Capturing starts before the road is added. Had it been built at once, with no spline set, an
  // error would be in the log.
  LogCapture log;
  auto* road = world.CreateObject("Road")->AddComponent<Road>();
  road->spline = spline;
  road->boxCount = 3;
  world.Step(kStep);
  EXPECT_EQ(road->boxes().size(), 3u);
  EXPECT_TRUE(log.On(LogChannel::Error).empty());
}

TEST_F(RoadTest, WithoutASplineOrAWidthItBuildsNothingAndSaysWhy) {
  LogCapture log;
  Write("Bare", R"({ "name": "Bare", "components": [ { "type": "Road" } ] })");
  GameObject* bare = content->Instantiate("Bare");
  ASSERT_NE(bare, nullptr);
  world.Step(kStep);
  EXPECT_TRUE(bare->GetComponent<Road>()->boxes().empty());
  // The template lists no MeshRenderer. Rebuild adds one before it looks for the spline, so there
  // is a renderer here, with no mesh.
  EXPECT_FALSE(bare->GetComponent<MeshRenderer>()->mesh);
  EXPECT_TRUE(log.Contains("Road 'Bare': no spline to follow"));

  // This road has a valid spline, so the width is the only reason left to refuse it.
  GameObject* flat = Level(R"("width": 0)");
  ASSERT_NE(flat, nullptr);
  EXPECT_TRUE(flat->transform().Find("Surface")->gameObject().GetComponent<Road>()->boxes().empty());
  EXPECT_TRUE(log.Contains("Road 'Surface': width must be above 0"));

  // The spline may also sit on the road's own object.
  Write("Own", R"({ "name": "Own", "components": [
      { "type": "Spline", "fields": { "points": [[0, 0, 0], [0, 0, 10]] } }, { "type": "Road", "fields": { "colliders": false } } ] })");
  GameObject* own = content->Instantiate("Own");
  ASSERT_NE(own, nullptr);
  world.Step(kStep);
  // Turning colliders off drops only the boxes; the ribbon is still built.
  EXPECT_TRUE(own->GetComponent<MeshRenderer>()->mesh);
  EXPECT_TRUE(own->GetComponent<Road>()->boxes().empty());
}

}  // namespace
}  // namespace engine
