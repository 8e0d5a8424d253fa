// The game-over panel on its real layouts in the boot scene, under the manual clock.

#include "game/ui/game_over_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/world.h"
#include "game/ui/ui_test_support.h"

namespace Game::Scripts {
namespace {

using testing::UiSceneTest;

TEST(GameOverPanelTest, TheNeedlePicksTheFirstZoneStrictlyRightOfIt) {
  const std::vector<float> xs = {-141, -47, 47, 141, 235};
  const std::vector<int> factors = {2, 3, 5, 3, 2};
  struct Case {
    float needle;
    int factor;
  } cases[] = {
      {-500, 2},  // left of every zone: the first
      {-141, 3},  // exactly at a zone's x: not that zone
      {-140, 3}, {0, 5}, {46.9f, 5}, {140, 3},
      {235, 2},  // at the last zone's x, nothing lies right: the last
      {900, 2},  // right of every zone: the last
  };
  for (const Case& c : cases) EXPECT_EQ(GameOverPanel::PickMultiplier(c.needle, xs, factors), c.factor) << c.needle;
  EXPECT_EQ(GameOverPanel::PickMultiplier(0, {}, {}), 1);
}

class GameOverPanelSceneTest : public UiSceneTest {
 protected:
  void SetUp() override {
    UiSceneTest::SetUp();
    Boot();
  }
  std::vector<engine::GameObject*> Coins() {
    std::vector<engine::GameObject*> out;
    for (auto& h : GameOver()->_movingCoin->_coins) out.push_back(h.get());
    return out;
  }
  bool AnyCoinFlying() {
    for (auto* c : Coins())
      if (c->activeSelf()) return true;
    return false;
  }
};

TEST_F(GameOverPanelSceneTest, EarnedCoinMinusOneDrawsTenTimesAHundredToOneNinetyNineOtherValuesStay) {
  auto back = [this] {
    KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
    Frames(2);
  };
  for (int round = 0; round < 12; ++round) {
    back();
    OpenGameOver(true, -1);
    const int drawn = GameOver()->params()->EarnedCoin;
    EXPECT_GE(drawn, 1000);
    EXPECT_LE(drawn, 1990);
    EXPECT_EQ(drawn % 10, 0);
    EXPECT_EQ(GameOver()->ResultEarnedAmount(), drawn);
  }
  back();
  OpenGameOver(false, 0);
  EXPECT_EQ(GameOver()->params()->EarnedCoin, 0);
}

TEST_F(GameOverPanelSceneTest, PlainClaimPaysOnceAtTheFirstCoinAndCompletesOneSecondAfterTheLast) {
  const int before = data().CurrencyAmount();
  OpenGameOver(false, 150);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  auto* headline = GameOver()->_levelCompleteMessage.get();
  EXPECT_EQ(headline->text, "TRY\nAGAIN");
  EXPECT_EQ(GameOver()->_uiGroupWithNoAd.EarnedAmountText->text, "+150");
  EXPECT_FALSE(GameOver()->_rejectButton->gameObject().activeSelf()) << "no reject button without ads";

  GameOver()->ClaimButton()->onClick.Raise();
  EXPECT_FALSE(GameOver()->ClaimButton()->gameObject().activeSelf());
  ASSERT_TRUE(AnyCoinFlying());
  // Paid whole, once, when the first coin lands; not before.
  ASSERT_TRUE(RunUntil([&] { return data().CurrencyAmount() != before || !AnyCoinFlying(); }));
  EXPECT_EQ(data().CurrencyAmount(), before + 150);
  EXPECT_TRUE(AnyCoinFlying()) << "the balance moves at the first coin, while the others still fly";
  ASSERT_TRUE(RunUntil([&] { return !AnyCoinFlying(); }));
  const double lastLanded = world().time().time;
  EXPECT_EQ(data().CurrencyAmount(), before + 150);
  EXPECT_EQ(GameOver()->_uiGroupWithNoAd.EarnedAmountText->text, "0") << "counted down";
  RunFor(0.95);
  EXPECT_EQ(completed, 0);
  RunFor(0.1);
  EXPECT_EQ(completed, 1);
  EXPECT_NEAR(completedAt - lastLanded, 1.0, 2 * kFrame);
  RunFor(3);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(data().CurrencyAmount(), before + 150);
}

TEST_F(GameOverPanelSceneTest, ASecondOpeningAttachesNoSecondHandlerAndKeepsTheFirstSetUp) {
  OpenGameOver(true, 120);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  engine::Button* claim = GameOver()->ClaimButton();
  const std::size_t handlers = claim->onClick.size();
  EXPECT_EQ(handlers, 1u);
  EXPECT_EQ(GameOver()->_levelCompleteMessage->text, "LEVEL " + std::to_string(data().PlayerLevel()) + "\nCOMPLETED!");
  KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
  Frames(2);
  EXPECT_EQ(GameOver()->_topArea->anchoredPosition().y, 225) << "the header waits above for the next drop";
  OpenGameOver(false, 130);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  EXPECT_EQ(GameOver()->ClaimButton(), claim);
  EXPECT_EQ(claim->onClick.size(), handlers);
  const int before = data().CurrencyAmount();
  claim->onClick.Raise();
  ASSERT_TRUE(RunUntil([this] { return completed > 0; }));
  RunFor(2);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(data().CurrencyAmount(), before + 130);
}

// From the opening until the claim, in both layouts: a claim button that is drawn takes a press.
TEST_F(GameOverPanelSceneTest, TheClaimButtonTakesAPressOnEveryFrameItIsDrawn) {
  for (bool ads : {false, true}) {
    SCOPED_TRACE(ads ? "advertisement layout" : "plain layout");
    Boot();
    GameOver()->_adsAvailable = ads;
    OpenGameOver(true, 100);
    int drawnFrames = 0, deaf = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
          engine::Button* b = GameOver()->ClaimButton();
          const bool drawn = b && b->gameObject().activeInHierarchy() && b->transform().localScale().x > 0;
          if (drawn) {
            ++drawnFrames;
            if (!b->interactable()) ++deaf;
          }
          return drawnFrames > 10;
        },
        8));
    EXPECT_EQ(deaf, 0) << "frames the claim button was drawn but ignored presses";
  }
}

class AdLayoutTest : public GameOverPanelSceneTest {
 protected:
  void SetUp() override {
    GameOverPanelSceneTest::SetUp();
    GameOver()->_adsAvailable = true;  // before the first opening, which picks the layout
  }
};

TEST_F(AdLayoutTest, ClaimChangesNothingAndRejectPaysTheUnmultipliedAmount) {
  OpenGameOver(true, 100);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  GameOverPanel* p = GameOver();
  EXPECT_EQ(p->_multiplierFields[2].FieldText->text, "x5");
  EXPECT_TRUE(p->ClaimButton()->GetComponent<RewardedButtonBehaviour>());
  ASSERT_TRUE(RunUntil([p] { return p->_rejectButton->transform().localScale().x == 1.0f; }, 3));
  const int before = data().CurrencyAmount();
  p->ClaimButton()->onClick.Raise();
  RunFor(4);
  EXPECT_EQ(data().CurrencyAmount(), before);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(p->ClaimButton()->interactable());
  EXPECT_TRUE(p->_uiGroupWithAd.MultiplierArea->gameObject().activeSelf());
  EXPECT_GT(p->ResultEarnedAmount(), 100) << "the needle multiplies what it shows";

  p->_rejectButton->onClick.Raise();
  EXPECT_EQ(p->ResultEarnedAmount(), 100);
  EXPECT_FALSE(p->_uiGroupWithAd.MultiplierArea->gameObject().activeSelf());
  ASSERT_TRUE(RunUntil([this] { return completed > 0; }));
  EXPECT_EQ(data().CurrencyAmount(), before + 100);
}

TEST_F(AdLayoutTest, TheNeedleSwingsOnRealTimeAndStopsWhenTheRejectButtonIsPressed) {
  OpenGameOver(true, 100);
  GameOverPanel* p = GameOver();
  // The bar has grown to full size (the pause below would hold it part grown).
  ASSERT_TRUE(RunUntil([&] { return ClaimReady() && p->_uiGroupWithAd.MultiplierArea->transform().localScale().x == 1; }, 5));
  engine::RectTransform* needle = p->_uiGroupWithAd.MultiplierGauge.get();
  world().SetTimeScale(0);
  std::set<int> seen;
  std::set<int> xs;
  for (int i = 0; i < 64; ++i) {
    Frames(1);
    seen.insert(p->ResultEarnedAmount());
    xs.insert(static_cast<int>(needle->anchoredPosition().x));
    EXPECT_EQ(needle->anchoredPosition().x, std::round(needle->anchoredPosition().x)) << "snapped to whole units";
  }
  EXPECT_GT(xs.size(), 20u) << "it moves while the game is paused";
  EXPECT_EQ(seen, (std::set<int>{200, 300, 500})) << "every factor of the bar comes up in one swing";
  world().SetTimeScale(1);
  p->_rejectButton->onClick.Raise();
  const float x = needle->anchoredPosition().x;
  Frames(10);
  EXPECT_EQ(needle->anchoredPosition().x, x);
}

}  // namespace
}  // namespace Game::Scripts
