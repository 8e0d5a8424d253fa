// Every template of the level list drawn offscreen on the portrait reference screen as a player
// sees it: at the start, half way down the road, and in the end scene. The pictures go to the
// test's temporary folder when a check of the level fails (and to $VARNHOLD_SHOT_DIR always,
// when set; writing them takes a fifth of the test), and the one on the road must not
// be a few flat areas: no single colour may cover a tenth of it, and it must hold many colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/varnhold/level_trial.h"
#include "app/varnhold/pilot.h"
#include "engine/content/content_service.h"
#include "engine/spline/spline_follower.h"
#include "engine/storage/test_temp_dir.h"
#include "game/driving/vehicle_anim_controller.h"
#include "engine/builtin/terrain.h"
#include "engine/camera/camera.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/mesh_test_support.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"

namespace varnhold {
namespace {

using engine::Vector2;
using engine::Vector3;

constexpr int kWidth = 540, kHeight = 1170;

// The level list of the boot scene, in play order.
std::vector<std::string> LevelNames() { return LevelList(VARNHOLD_SOURCE_DIR "/content"); }

// A level trial with its own folder for the player's stats, made before the trial opens its store.
struct StatsFolder {
  engine::storage::testing::TempDir dir;
};
struct Trial : private StatsFolder, public LevelTrial {
  Trial() : LevelTrial(VARNHOLD_SOURCE_DIR "/content", dir.path()) {}
};

// How the colours of a picture spread: the number of distinct colours, and the share of the
// pixels that the most common one covers.
struct ColourSpread {
  std::size_t colours = 0;
  double largestShare = 0;
};

ColourSpread Spread(const engine::PixelImage& image) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &image.rgba[i * 4];
    ++counts[(std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]];
  }
  std::size_t largest = 0;
  for (const auto& [colour, n] : counts) largest = std::max(largest, n);
  return {counts.size(), pixels ? static_cast<double>(largest) / static_cast<double>(pixels) : 0.0};
}

class LevelLook : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    w.content->Instantiate("World/Look");
    engine::RendererDef rd;
    rd.contentRoot = std::string(VARNHOLD_SOURCE_DIR) + "/content";
    if (!engine::testing::StartOffscreenGl(w.world, kWidth, kHeight, platform, rd)) return;
    // Drawn through OpenGL only for the pictures, so the drive between them stays quick.
    renderer().SetBackend(nullptr);
    ASSERT_TRUE(w.Load(GetParam()));
    // The input's full-screen catcher takes the pilot's presses and shows nothing.
    for (auto* image : w.world.FindObjectsOfType<engine::Image>()) image->color = engine::Color::clear();
  }
  void TearDown() override {
    if (platform) renderer().SetBackend(nullptr);
    if (!HasFailure()) return;
    for (const auto& [name, frame] : shots_) {
      std::string error;
      EXPECT_TRUE(engine::WritePng(std::filesystem::path(::testing::TempDir()) / name, frame, &error)) << error;
    }
  }
  engine::Renderer& renderer() { return w.world.GetService<engine::Renderer>(); }
  // The frame as drawn now, kept as Level_NAME_WHEN.png.
  engine::PixelImage Shot(const std::string& when) {
    std::string error;
    engine::PixelImage frame;
    EXPECT_TRUE(engine::testing::DrawFrameThroughGl(renderer(), frame, &error)) << error;
    const std::string name = "Level_" + GetParam() + "_" + when + ".png";
    shots_.emplace_back(name, frame);
    if (const char* dir = std::getenv("VARNHOLD_SHOT_DIR")) {
      EXPECT_TRUE(engine::WritePng(std::filesystem::path(dir) / name, frame, &error)) << error;
    }
    return frame;
  }

  Trial w;
  std::unique_ptr<engine::Platform> platform;
  std::vector<std::pair<std::string, engine::PixelImage>> shots_;
};

TEST_P(LevelLook, TheRoadAheadIsDrawnInManyColoursAndNoColourCoversATenth) {
  if (!platform) GTEST_SKIP();
  Pilot pilot;
  engine::SplineFollower* follower = w.vehicle->SplineController();
  ASSERT_NE(follower, nullptr);
  const float length = follower->spline() ? follower->spline()->length() : 0.0f;
  ASSERT_GT(length, 0.0f);
  const double step = 1.0 / 60;
  double t = 0, endSeen = -1;
  bool road = false, end = false;
  w.world.RunFrames(90, step);
  Shot("start");
  for (; t < 120 && !w.finished && !end; t += step) {
    w.world.Step(step);
    pilot.Fly(w.world);
    if (!road && follower->distance() >= 0.5f * length) {
      road = true;
      ColourSpread s = Spread(Shot("road"));
      EXPECT_LE(s.largestShare, 0.10) << "level " << GetParam() << ": one colour covers that share of the road picture";
      EXPECT_GE(s.colours, 10000u) << "level " << GetParam() << ": distinct colours in the road picture";
    }
    // The end sites take the truck in their last metres.
    if (endSeen < 0 && follower->distance() >= length - 12.0f) endSeen = t;
    if (endSeen >= 0 && t - endSeen >= 2.5) {
      end = true;
      Shot("end");
    }
  }
  if (!end && endSeen >= 0) {
    end = true;  // the level ended sooner: its last frame
    Shot("end");
  }
  EXPECT_TRUE(road) << "the truck never got half way";
  EXPECT_TRUE(end) << "the level did not reach its end scene";
}

using engine::testing::SurfaceHeight;

// Every template of the level list at its start: each piece beside the road (tree, sign,
// crossing, end site) has the drawn ground under its foot within 5 cm, and the truck's wheels
// stand on the drawn road.
class LevelGround : public ::testing::TestWithParam<std::string> {};

TEST_P(LevelGround, NoPieceHangsAboveOrSinksIntoTheGroundAndTheTruckStandsOnTheRoad) {
  Trial w;
  ASSERT_TRUE(w.Load(GetParam()));
  auto* terrain = w.level->GetComponentInChildren<engine::Terrain>();
  ASSERT_NE(terrain, nullptr) << "the level's road has no ground shaped along it";
  auto meshes = [&](const char* name) {
    std::vector<const engine::Mesh*> found;
    if (engine::Transform* t = terrain->transform().Find(name))
      for (const engine::MeshRenderer* r : t->gameObject().GetComponentsInChildren<engine::MeshRenderer>())
        if (r->mesh) found.push_back(r->mesh.get());
    return found;
  };
  const std::vector<const engine::Mesh*> ground = meshes("Ground"), roads = meshes("Asphalt");
  ASSERT_TRUE(!ground.empty() && roads.size() == 1);
  const engine::Mesh* asphalt = roads[0];
  // The highest of the ground's pieces and the road over a point.
  auto surface = [&](float x, float z) {
    std::optional<float> best = SurfaceHeight(*asphalt, x, z);
    for (const engine::Mesh* piece : ground)
      if (std::optional<float> g = SurfaceHeight(*piece, x, z); g && (!best || *g > *best)) best = g;
    return best;
  };
  int feet = 0;
  for (const engine::GroundPad& p : engine::FindGroundPads(*w.level, &terrain->gameObject())) {
    const Vector2 across{-p.axis.y, p.axis.x};
    for (auto [u, v] : {std::pair{0.0f, 0.0f}, {0.9f, 0.9f}, {-0.9f, 0.9f}, {0.9f, -0.9f}, {-0.9f, -0.9f}}) {
      float x = p.center.x + p.axis.x * p.halfSize.x * u + across.x * p.halfSize.y * v;
      float z = p.center.y + p.axis.y * p.halfSize.x * u + across.y * p.halfSize.y * v;
      std::optional<float> s = surface(x, z);
      ASSERT_TRUE(s) << "no ground under (" << x << ", " << z << ")";
      // A slab's top may lie over the road it crosses; what stands there stands on the road.
      if (std::optional<float> r = SurfaceHeight(*asphalt, x, z); r && *r >= p.height) continue;
      // Within 5 cm of the foot, or inside a slab's thickness.
      EXPECT_LE(*s, p.height + 0.05f) << "level " << GetParam() << ": the ground covers a foot at (" << x << ", " << z << ")";
      EXPECT_GE(*s, p.height - p.depth - 0.05f) << "level " << GetParam() << ": a foot at (" << x << ", " << z << ") hangs above the ground";
    }
    ++feet;
  }
  EXPECT_GT(feet, 5) << "the trees, signs, crossings and the end site all stand on the ground";
  // The truck's lowest point: its wheels' bottoms.
  float lowest = std::numeric_limits<float>::max();
  Vector3 at;
  for (const engine::MeshRenderer* r : w.vehicle->gameObject().GetComponentsInChildren<engine::MeshRenderer>()) {
    if (!r->mesh) continue;
    engine::Matrix4x4 m = r->transform().localToWorldMatrix();
    for (const Vector3& p : r->mesh->positions)
      if (Vector3 q = m.MultiplyPoint(p); q.y < lowest) {
        lowest = q.y;
        at = q;
      }
  }
  std::optional<float> road = SurfaceHeight(*asphalt, at.x, at.z);
  ASSERT_TRUE(road) << "the truck's wheels are off the road";
  EXPECT_NEAR(lowest, *road, 0.05f) << "level " << GetParam() << ": the truck's lowest point against the road";
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelGround, ::testing::ValuesIn(LevelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "Level_" + info.param; });

INSTANTIATE_TEST_SUITE_P(Levels, LevelLook, ::testing::ValuesIn(LevelNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "Level_" + info.param; });

}  // namespace
}  // namespace varnhold
