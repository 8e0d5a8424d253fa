// The game's panels drawn offscreen on the portrait reference screen: the pictures are written
// to the test's temporary folder (and to $VARNHOLD_SHOT_DIR when set) and a few pixels checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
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
    // Drawn through OpenGL only for the pictures: the frames the panels take to settle are laid
    // out, not drawn.
    if (engine::testing::StartOffscreenGl(world(), kWidth, kHeight, platform, rd)) renderer().SetBackend(nullptr);
  }
  void TearDown() override {
    if (platform) renderer().SetBackend(nullptr);
    UiSceneTest::TearDown();
  }
  engine::Renderer& renderer() { return world().GetService<engine::Renderer>(); }
  // The frame as it stands, drawn, and also written as NAME.png.
  engine::PixelImage Shot(const std::string& name) {
    engine::PixelImage frame;
    std::string error;
    EXPECT_TRUE(engine::testing::DrawFrameThroughGl(renderer(), frame, &error)) << error;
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
  // Beside its label (whose rim is dark), 12 pixels in from the button's right side.
  ExpectColor(At(frame, *p->ClaimButton()->GetComponent<engine::RectTransform>(), 12), 0x3BB54A, "claim button");
  auto* row = p->LeaderboardTableElement()->_competitorsFrame->_competitorElements[0]->GetComponent<engine::RectTransform>();
  ExpectColor(At(frame, *row, 12), 0x2E4374, "a rival's row, right of its name");
}

TEST_F(GameUiRenderTest, TheAdvertisementLayoutShowsTheMultiplierBar) {
  Boot();
  if (!platform) return;
  testing::ScriptedAds ads;
  KelvoAds::KelAds::SetService(&ads);
  GameOver()->_isLeaderboardActive = false;
  OpenGameOver(true, 150);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
  RunFor(2.5);  // the reject button grows in after two seconds
  engine::PixelImage frame = Shot("game_over_ads");
  GameOverPanel* p = GameOver();
  ExpectColor(At(frame, *p->ClaimButton()->GetComponent<engine::RectTransform>(), 12), 0xF5A623, "rewarded claim button");
  KelvoAds::KelAds::SetService(nullptr);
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

// The panel laid out as the renderer draws it (the null backend: no GPU needed), read back from
// the frame's draw list: the screen rectangle each graphic covers.
class GameOverLayoutTest : public testing::UiSceneTest {
 protected:
  void BeforeLoad() override {
    engine::RendererDef rd;
    rd.contentRoot = std::string(VARNHOLD_SOURCE_DIR) + "/content";
    world().GetService<engine::Renderer>().Configure(rd);
  }
  struct Box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool empty() const { return x1 < x0; }
  };
  // What `g` covered in the last frame (glyph quads for a text); empty when it drew nothing.
  Box Drawn(const engine::Component* g) {
    const engine::FrameData& f = world().GetService<engine::Renderer>().lastFrame();
    Box b;
    for (const engine::DrawCommand& c : f.commands) {
      if (c.source != g || c.kind != engine::DrawKind::UiQuads) continue;
      for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
        const engine::UiVertex& v = f.uiVertices[i];
        b.x0 = std::min(b.x0, v.x), b.y0 = std::min(b.y0, v.y), b.x1 = std::max(b.x1, v.x), b.y1 = std::max(b.y1, v.y);
      }
    }
    return b;
  }
  // Fails when the two drawn rectangles come closer than `gap` pixels (both must be drawn).
  void ExpectApart(const engine::Component* a, const engine::Component* b, const std::string& what, float gap = 4) {
    const Box p = Drawn(a), q = Drawn(b);
    ASSERT_FALSE(p.empty()) << what << ": the first is not drawn";
    ASSERT_FALSE(q.empty()) << what << ": the second is not drawn";
    const bool apart = p.x1 + gap <= q.x0 || q.x1 + gap <= p.x0 || p.y1 + gap <= q.y0 || q.y1 + gap <= p.y0;
    EXPECT_TRUE(apart) << what << " touch: (" << p.x0 << "," << p.y0 << ")-(" << p.x1 << "," << p.y1 << ") and ("
                       << q.x0 << "," << q.y0 << ")-(" << q.x1 << "," << q.y1 << ")";
  }
  template <class T>
  T* Part(engine::Component& root, const std::string& path) {
    engine::Transform* t = path.empty() ? &root.transform() : root.transform().Find(path);
    return t ? t->gameObject().GetComponent<T>() : nullptr;
  }
};

TEST_F(GameOverLayoutTest, HeadlineLeagueBoxAmountAndCoinIconNeverTouch) {
  struct Case {
    bool ads, won;
    int earned;
  } cases[] = {{false, true, 1990}, {false, false, 100}, {true, true, 1990}, {true, false, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.ads ? "advertisement" : "plain") << (c.won ? " won " : " lost ") << c.earned);
    Boot();
    data().SetPlayerLevel(188);  // a three-digit level: the widest headline in sight
    GameOverPanel* p = GameOver();
    testing::ScriptedAds ads;
    ads.ready = c.ads;
    KelvoAds::KelAds::SetService(&ads);
    OpenGameOver(c.won, c.earned);
    ASSERT_EQ(p->AdLayout(), c.ads);
    ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 10));
    RunFor(0.5);  // grown to full size
    engine::Text* headline = p->_levelCompleteMessage.get();
    auto* card = Part<engine::Image>(*p->LeaderboardTableElement(), "Card");
    ASSERT_TRUE(card);
    ExpectApart(headline, card, "headline and league box", 12);
    ExpectApart(headline, Part<engine::Image>(*p->_currencyElement, ""), "headline and coin counter");
    engine::Text* amount = c.ads ? p->_uiGroupWithAd.EarnedAmountText.get() : p->_uiGroupWithNoAd.EarnedAmountText.get();
    engine::Transform* area = c.ads ? &p->_uiGroupWithAd.EarnedAmountArea->transform() : &p->_uiGroupWithNoAd.EarnedAmountArea->transform();
    auto* coin = area->Find("Coin")->gameObject().GetComponent<engine::Image>();
    ExpectApart(amount, coin, "\"+amount\" and its coin icon");
    ExpectApart(amount, card, "\"+amount\" and league box");
    auto* counterIcon = Part<engine::Image>(*p->_currencyElement, "Icon");
    auto* counterAmount = Part<engine::Text>(*p->_currencyElement, "Amount");
    ExpectApart(counterIcon, counterAmount, "counter's icon and amount", 2);
    // The count-down writes the same text: its numbers stay clear of the icon.
    if (c.ads) p->_rejectButton->onClick.Raise(); else p->ClaimButton()->onClick.Raise();
    for (int i = 0; i < 16; ++i) {
      Frames(4);
      ExpectApart(amount, coin, "counted-down amount \"" + amount->text + "\" and its coin icon");
    }
    KelvoAds::KelAds::SetService(nullptr);
  }
}

}  // namespace
}  // namespace Game::Scripts
