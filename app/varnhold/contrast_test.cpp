// Every caption readable over whatever is behind it: the screens a player meets (loading, a level
// start with its tutorial, the slow-down warning, a roll-over, a crossing at red, each end
// sequence, the game-over panel after a win and after a loss, every popup and overlay) rendered
// offscreen at 540 x 1170 from the real boot scene, and for each visible text the contrast between
// its glyphs and the pixels just around them measured as the relative-luminance ratio that
// readability guidelines use: at least 4.5:1 for the darkest-lit twentieth of those pixels.
//
// A text's glyphs are found by drawing the frame again with the text's fill black and then white:
// the pixels that change are its glyphs (those that change fully are solid glyph pixels); the
// pixels within two of a solid glyph pixel that do not change at all are its surroundings (an
// outline, a shadow, the panel or the 3D scene behind). The pictures go to $VARNHOLD_SHOT_DIR
// when it is set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/varnhold/autoplay.h"
#include "app/varnhold/boot_scene_test_support.h"
#include "engine/platform/device.h"
#include "engine/render/gl_backend.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "engine/render/text_rects.h"
#include "game/driving/input_controller.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/driving/vehicle_sounds.h"
#include "game/endgame/brick_end_game_controller.h"
#include "game/endgame/cargo_box_end_game.h"
#include "game/flow/game_content_types.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/level_behaviour.h"
#include "game/traffic/traffic_light_controller.h"
#include "game/ui/play_panels.h"
#include "game/ui/tutorial_controller.h"
#include "sdk/ads/kel_ads.h"
#include "sdk/ads/local_rewarded_ad.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/overlay_manager.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/popup_manager.h"

namespace varnhold {
namespace {

constexpr int kWidth = testing::kBootScreenWidth, kHeight = testing::kBootScreenHeight;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kLeastContrast = 4.5;
constexpr double kWorstShare = 0.05;  // the share of surrounding pixels allowed below it (edges, noise)
constexpr float kSolid = 0.97f;       // the share of the fill that makes a pixel the glyph's own colour

using Game::Scripts::Driving::VehicleAnimController;

// Relative luminance of an sRGB colour (0 black .. 1 white).
double Luminance(engine::Color c) {
  auto linear = [](float v) { return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}
double Contrast(double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); }

// What one caption measured.
struct Reading {
  std::string text;
  int solid = 0, around = 0;  // pixels of each kind
  double worst = 0;           // the contrast that the darkest-lit twentieth of its surroundings reaches
};

class Contrast_ : public testing::BootSceneTest {
 protected:
  void SetUp() override {
    engine::RendererDef rd;
    rd.contentRoot = std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content";
    if (!engine::testing::StartOffscreenGl(world, kWidth, kHeight, platform, rd)) return;
    renderer.SetBackend(nullptr);  // frames between the pictures are laid out, not drawn
    StartBootScene(5);
  }
  void TearDown() override {
    renderer.SetBackend(nullptr);
    BootSceneTest::TearDown();
  }

  // Draws the frame as it stands through OpenGL and measures each visible text; a reading below
  // the least contrast fails, naming the screen and the text.
  void Measure(const std::string& screen) {
    std::string error;
    std::unique_ptr<engine::RenderBackend> gl = engine::CreateGlRenderBackend(&error);
    ASSERT_TRUE(gl) << error;
    renderer.SetBackend(std::move(gl));
    engine::PixelImage shown, dark, light;
    renderer.Render();
    ASSERT_TRUE(renderer.ReadPixels(shown));
    std::vector<engine::TextRect> rects = engine::VisibleTextRects(renderer.lastFrame());
    std::vector<engine::Text*> texts;
    std::vector<engine::Color> colours;
    for (const engine::TextRect& r : rects) {
      texts.push_back(const_cast<engine::Text*>(r.text));
      colours.push_back(r.text->color);
    }
    auto paint = [&](float v) {
      for (std::size_t i = 0; i < texts.size(); ++i) texts[i]->color = {v, v, v, colours[i].a};
    };
    paint(0);
    renderer.Render();
    ASSERT_TRUE(renderer.ReadPixels(dark));
    paint(1);
    renderer.Render();
    ASSERT_TRUE(renderer.ReadPixels(light));
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i]->color = colours[i];
    renderer.Render();  // the frame as shown again, for the next look at lastFrame
    renderer.SetBackend(nullptr);
    if (const char* dir = std::getenv("VARNHOLD_SHOT_DIR")) {
      EXPECT_TRUE(engine::WritePng(std::filesystem::path(dir) / (screen + ".png"), shown, &error)) << error;
    }

    ASSERT_FALSE(rects.empty()) << screen << " shows no text";
    for (const engine::TextRect& r : rects) {
      Reading reading = Read(r, shown, dark, light, DrawnOver(renderer.lastFrame(), r));
      std::replace(reading.text.begin(), reading.text.end(), '\n', ' ');
      std::printf("contrast %-16s %-40s %6.2f (%d glyph, %d around)\n", screen.c_str(),
                  ("\"" + reading.text.substr(0, 36) + "\"").c_str(), reading.worst, reading.solid, reading.around);
      if (reading.solid == 0 || reading.around == 0) continue;  // too small or wholly covered to judge
      EXPECT_GE(reading.worst, kLeastContrast) << screen << ": \"" << reading.text << "\" ("
                                               << r.text->gameObject().name() << ")";
    }
    ++shots;
  }

  // Screen boxes (pixels, y up) of the pictures drawn over text `r`, such as a needle sweeping
  // across its label: what lies on a caption is not what it is read against.
  static std::vector<engine::TextRect> DrawnOver(const engine::FrameData& frame, const engine::TextRect& r) {
    std::vector<engine::TextRect> out;
    for (std::size_t i = r.command + 1; i < frame.commands.size(); ++i) {
      const engine::DrawCommand& cmd = frame.commands[i];
      if (cmd.kind != engine::DrawKind::UiQuads || !dynamic_cast<const engine::Image*>(cmd.source)) continue;
      engine::TextRect box{nullptr, 1e9f, 1e9f, -1e9f, -1e9f, i};
      for (std::uint32_t v = cmd.first; v < cmd.first + cmd.count; ++v) {
        const engine::UiVertex& u = frame.uiVertices[v];
        if (u.color.a < 0.05f) continue;
        box.x0 = std::min(box.x0, u.x), box.y0 = std::min(box.y0, u.y);
        box.x1 = std::max(box.x1, u.x), box.y1 = std::max(box.y1, u.y);
      }
      if (box.Overlaps(r)) out.push_back(box);
    }
    return out;
  }

  // The contrast of one text's glyphs with their surroundings, leaving out what `over` covers.
  static Reading Read(const engine::TextRect& r, const engine::PixelImage& shown, const engine::PixelImage& dark,
                      const engine::PixelImage& light, const std::vector<engine::TextRect>& over) {
    Reading out;
    out.text = r.text->text;
    const int pad = 3;
    const int x0 = std::max(0, static_cast<int>(r.x0) - pad), x1 = std::min(kWidth - 1, static_cast<int>(r.x1) + pad);
    // Rows of the pictures count from the top; the box's y from the bottom.
    const int y0 = std::max(0, kHeight - 1 - static_cast<int>(r.y1) - pad);
    const int y1 = std::min(kHeight - 1, kHeight - 1 - static_cast<int>(r.y0) + pad);
    if (x1 < x0 || y1 < y0) return out;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    // The share of the fill that reaches each pixel: 0 untouched, 1 solid glyph.
    std::vector<float> cover(static_cast<std::size_t>(w * h));
    std::vector<bool> hidden(static_cast<std::size_t>(w * h), false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        engine::Color d = dark.At(x0 + x, y0 + y), l = light.At(x0 + x, y0 + y);
        cover[static_cast<std::size_t>(y * w + x)] = std::max({l.r - d.r, l.g - d.g, l.b - d.b});
        const float sx = static_cast<float>(x0 + x) + 0.5f, sy = static_cast<float>(kHeight - 1 - (y0 + y)) + 0.5f;
        for (const engine::TextRect& o : over)
          if (sx >= o.x0 && sx < o.x1 && sy >= o.y0 && sy < o.y1) hidden[static_cast<std::size_t>(y * w + x)] = true;
      }
    auto at = [&](int x, int y) { return cover[static_cast<std::size_t>(y * w + x)]; };
    auto within = [&](int x, int y, int reach, float least, auto&& visit) {
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
          int gx = x + dx, gy = y + dy;
          if (gx >= 0 && gy >= 0 && gx < w && gy < h && at(gx, gy) >= least) visit(gx, gy, dx * dx + dy * dy);
        }
    };
    // The glyphs' own colour: the pixels the fill covers whole (their edges blend with what is
    // under them); the text's middle one where a surrounding pixel has none near.
    std::vector<double> solid;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y) >= kSolid && !hidden[static_cast<std::size_t>(y * w + x)])
          solid.push_back(Luminance(shown.At(x0 + x, y0 + y)));
    out.solid = static_cast<int>(solid.size());
    if (solid.empty()) return out;
    std::nth_element(solid.begin(), solid.begin() + static_cast<std::ptrdiff_t>(solid.size() / 2), solid.end());
    const double middle = solid[solid.size() / 2];
    std::vector<double> ratios;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (at(x, y) > 0.02f || hidden[static_cast<std::size_t>(y * w + x)]) continue;
        // Around the glyphs: untouched by the fill, within two pixels of a glyph's edge.
        bool near = false;
        within(x, y, 2, 0.5f, [&](int, int, int) { near = true; });
        if (!near) continue;
        double glyph = middle;
        int nearest = 1 << 30;
        within(x, y, 4, kSolid, [&](int gx, int gy, int d) {
          if (d < nearest) {
            nearest = d;
            glyph = Luminance(shown.At(x0 + gx, y0 + gy));
          }
        });
        ratios.push_back(Contrast(glyph, Luminance(shown.At(x0 + x, y0 + y))));
      }
    out.around = static_cast<int>(ratios.size());
    if (ratios.empty()) return out;
    std::sort(ratios.begin(), ratios.end());
    out.worst = ratios[static_cast<std::size_t>(kWorstShare * static_cast<double>(ratios.size()))];
    return out;
  }

  // Runs frames (with the autoplay when given) until `done` holds; false after `seconds`.
  bool RunUntil(const std::function<bool()>& done, double seconds, Autoplay* autoplay = nullptr) {
    for (double t = 0; t < seconds; t += kFrame) {
      if (done()) return true;
      world.Step(kFrame);
      if (autoplay) autoplay->Play(world);
    }
    return done();
  }
  void RunFor(double seconds, Autoplay* autoplay = nullptr) {
    RunUntil([] { return false; }, seconds, autoplay);
  }
  static VehicleAnimController* Truck() { return Game::Scripts::Driving::VehicleSounds::FindVehicle(); }
  // True once the open game-over panel's claim button takes a press.
  static bool GameOverReady() {
    if (testing::ActivePanelName() != Game::Scripts::GameContentTypes::GameOverPanel) return false;
    auto* view = KelvoNavigation::Nav::Panel()->ActiveView();
    for (engine::Button* b : view->gameObject().GetComponentsInChildren<engine::Button>())
      if (b->interactable() && b->gameObject().activeInHierarchy()) return true;
    return false;
  }

  engine::Renderer& renderer = world.GetService<engine::Renderer>();
  std::unique_ptr<engine::Platform> platform;
  int shots = 0;
};

TEST_F(Contrast_, LoadingLevelStartPopupsAndOverlays) {
  if (!platform) return;
  world.Step(kFrame);
  ASSERT_EQ(testing::ActivePanelName(), Game::Scripts::GameContentTypes::LoadingPanel);
  Measure("loading");
  ASSERT_TRUE(RunUntil([] { return testing::LevelOnScreen(); }, 30));
  RunFor(1.0);
  auto* tutorials = Game::Scripts::UI::Tutorials::TutorialController::Instance();
  ASSERT_TRUE(tutorials && tutorials->ActiveTutorial()) << "the first level starts behind its tutorial";
  Measure("level-start");
  auto each = [&](auto* manager) {
    for (const std::string& type : manager->Definitions().Keys()) {
      ASSERT_NE(manager->Open(type), nullptr) << type;
      RunFor(1.0);
      Measure(type);
      manager->Close();
      RunFor(1.0);
    }
  };
  ASSERT_NO_FATAL_FAILURE(each(KelvoNavigation::Nav::Popup()));
  ASSERT_NO_FATAL_FAILURE(each(KelvoNavigation::Nav::Overlay()));
  // The sponsored card of a rewarded video as it comes up (its colours stay through its
  // countdown); it is shown once a video is ready, which takes the device online.
  world.GetService<engine::DeviceFacts>().SetReachabilityOverride(
      engine::NetworkReachability::ReachableViaLocalAreaNetwork);
  ASSERT_TRUE(RunUntil([] { return KelvoAds::KelAds::IsRewardedReady(); }, 10));
  KelvoAds::KelAds::ShowRewarded({});
  auto* card = world.FindObjectOfType<KelvoAds::LocalRewardedAd>();
  ASSERT_TRUE(card && card->showing()) << "no sponsored card";
  RunFor(0.1);
  Measure("sponsored");
}

// The autoplay through the list: the first warning, the first stop at a red light, each kind of end
// sequence with the truck in view, and the first game-over panel after a win.
TEST_F(Contrast_, WarningCrossingAtRedEndSequencesAndAWin) {
  if (!platform) return;
  ASSERT_TRUE(RunUntil([] { return testing::LevelOnScreen(); }, 30));
  Autoplay autoplay{AutoplayDef{.pilot = {}, .levels = 0, .out = [](const std::string&) {}}};
  const int levels = static_cast<int>(Game::Scripts::InGameController::Instance()->Levels().size());
  std::map<std::string, bool> ends;  // kinds of end sequence seen
  bool warned = false, red = false, won = false;
  double endAt = -1;
  for (double t = 0; t < 120.0 * levels && autoplay.finished() < levels; t += kFrame) {
    world.Step(kFrame);
    autoplay.Play(world);
    VehicleAnimController* truck = Truck();
    auto* input = Game::Scripts::Driving::InputController::Instance();
    if (!warned) {
      auto* note = Game::Scripts::UINotification::Instance();
      engine::Text* line = note ? note->_txtNotification.get() : nullptr;
      if (line && line->gameObject().activeInHierarchy() && note->transform().localScale().x > 1.05f) {
        warned = true;
        Measure("slide");
      }
    }
    if (!red && truck && truck->IsStarted() && truck->SplineController() && truck->SplineController()->speed() < 0.5f) {
      for (auto* light : world.FindObjectsOfType<Game::Scripts::Traffic::TrafficLightController>())
        if (light->IsLit(Game::Scripts::Traffic::TrafficLightStatus::Red)) red = true;
      if (red) Measure("crossing-red");
    }
    // An end sequence: the input goes off on an unbroken truck; the picture a second and a half in.
    if (endAt < 0 && truck && truck->IsStarted() && !truck->RolledOver() && input && !input->active() &&
        testing::LevelOnScreen())
      endAt = world.time().time + 1.5;
    if (endAt > 0 && world.time().time >= endAt) {
      endAt = -2;  // until the next level
      auto* level = Game::Scripts::InGameController::Instance()->CurrentLevel();
      std::string kind = !level ? "?"
                         : !level->gameObject().GetComponentsInChildren<Game::Scripts::EndGame::BrickEndGameTrigger>().empty()
                             ? "end-bricks"
                         : !level->gameObject().GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxStairsEndGameController>().empty()
                             ? "end-stairs"
                             : "end-houses";
      if (!ends[kind]) {
        ends[kind] = true;
        Measure(kind);
      }
    }
    if (endAt == -2 && input && input->active()) endAt = -1;
    if (!won && GameOverReady()) {
      won = true;
      RunFor(1.0);  // the panel settles (it waits for the press)
      Measure("gameover-win");
    }
  }
  EXPECT_TRUE(warned) << "no slow-down warning was shown";
  EXPECT_TRUE(red) << "the truck never stopped at a red light";
  EXPECT_TRUE(won) << "no level was won";
  for (const char* kind : {"end-bricks", "end-houses", "end-stairs"}) EXPECT_TRUE(ends[kind]) << kind << " never seen";
}

TEST_F(Contrast_, RollOverAndALoss) {
  if (!platform) return;
  ASSERT_TRUE(RunUntil([] { return testing::LevelOnScreen(); }, 30));
  Autoplay autoplay{AutoplayDef{.pilot = {.reckless = true}, .levels = 0, .out = [](const std::string&) {}}};
  ASSERT_TRUE(RunUntil([] { return Truck() && Truck()->RolledOver(); }, 120, &autoplay)) << "the truck never rolled over";
  RunFor(0.4, &autoplay);
  Measure("rollover");
  ASSERT_TRUE(RunUntil([] { return GameOverReady(); }, 30, &autoplay));
  RunFor(1.0);
  Measure("gameover-loss");
}

}  // namespace
}  // namespace varnhold
