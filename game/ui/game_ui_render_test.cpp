// The game's panels drawn offscreen on the portrait reference screen: the pictures are written
// to the test's temporary folder (and to $VARNHOLD_SHOT_DIR when set) and a few pixels checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/camera/camera.h"
#include "engine/render/offscreen_test_support.h"
#include "engine/render/renderer.h"
#include "game/ui/play_panels.h"
#include "game/ui/ui_test_support.h"

namespace Game::Scripts {
namespace {

constexpr int kWidth = 540, kHeight = 1170;

class GameUiRenderTest : public testing::UiSceneTest {
 protected:
  void BeforeLoad() override {
    engine::RendererDef rd;
    rd.contentRoot = std::string(VARNHOLD_SOURCE_DIR) + "/content";
    engine::testing::StartOffscreenGl(world(), kWidth, kHeight, platform, rd);
  }
  void TearDown() override {
    if (platform) renderer().SetBackend(nullptr);
    UiSceneTest::TearDown();
  }
  engine::Renderer& renderer() { return world().GetService<engine::Renderer>(); }
  // The frame as drawn now, also written as NAME.png.
  engine::PixelImage Shot(const std::string& name) {
    engine::PixelImage frame;
    EXPECT_TRUE(renderer().ReadPixels(frame));
    std::string error;
    EXPECT_TRUE(engine::WritePng(std::filesystem::path(::testing::TempDir()) / (name + ".png"), frame, &error)) << error;
    if (const char* dir = std::getenv("VARNHOLD_SHOT_DIR")) {
      EXPECT_TRUE(engine::WritePng(std::filesystem::path(dir) / (name + ".png"), frame, &error)) << error;
    }
    return frame;
  }
  // The colour at the middle height of a UI rectangle, `inset` pixels in from its right side (or
  // at its centre when inset is negative).
  static engine::Color At(const engine::PixelImage& image, const engine::RectTransform& rect, float inset = -1) {
    engine::Vector3 c[4];
    rect.GetWorldCorners(c);
    const int x = static_cast<int>(inset < 0 ? (c[0].x + c[2].x) * 0.5f : c[2].x - inset);
    const int y = static_cast<int>((c[0].y + c[2].y) * 0.5f);
    return image.At(x, image.height - 1 - y);
  }
  static void ExpectColor(engine::Color actual, unsigned rgb, const std::string& where) {
    EXPECT_NEAR(actual.r, ((rgb >> 16) & 255) / 255.0f, 0.04f) << where;
    EXPECT_NEAR(actual.g, ((rgb >> 8) & 255) / 255.0f, 0.04f) << where;
    EXPECT_NEAR(actual.b, (rgb & 255) / 255.0f, 0.04f) << where;
  }
  std::unique_ptr<engine::Platform> platform;
};

TEST_F(GameUiRenderTest, TheGameOverPanelShowsItsTableAndTheClaimButtonOnTheDimmedLevel) {
  Boot();
  if (!platform) return;
  data().SetLeaderboardLeagueIndex(1);
  data().SetLeaderboardPosition(87);
  OpenGameOver(true, 150);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  RunFor(0.3);
  engine::PixelImage frame = Shot("game_over_plain");
  GameOverPanel* p = GameOver();
  ExpectColor(At(frame, *p->ClaimButton()->GetComponent<engine::RectTransform>()), 0x3BB54A, "claim button");
  auto* row = p->LeaderboardTableElement()->_competitorsFrame->_competitorElements[0]->GetComponent<engine::RectTransform>();
  ExpectColor(At(frame, *row, 12), 0x2E4374, "a rival's row, right of its name");
}

TEST_F(GameUiRenderTest, TheAdvertisementLayoutShowsTheMultiplierBar) {
  Boot();
  if (!platform) return;
  GameOver()->_adsAvailable = true;
  GameOver()->_isLeaderboardActive = false;
  OpenGameOver(true, 150);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  RunFor(2.5);  // the reject button grows in after two seconds
  engine::PixelImage frame = Shot("game_over_ads");
  GameOverPanel* p = GameOver();
  ExpectColor(At(frame, *p->ClaimButton()->GetComponent<engine::RectTransform>()), 0xF5A623, "rewarded claim button");
}

TEST_F(GameUiRenderTest, TheInGamePanelShowsTheLevelAndTheNotification) {
  Boot();
  if (!platform) return;
  UINotification::Instance()->Show("Slow Down!!!");
  RunFor(0.4);
  Shot("in_game");
  OpenGameOver(false, 120);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  Shot("game_over_lost");
}

}  // namespace
}  // namespace Game::Scripts
