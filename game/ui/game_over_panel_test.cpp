// The game-over panel on its real layouts in the boot scene, under the manual clock.

#include "game/ui/game_over_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engine/core/world.h"
#include "game/ui/ui_test_support.h"
#include "sdk/ads/kel_ads.h"
#include "sdk/navigation/overlay_manager.h"

namespace Game::Scripts {
namespace {

using testing::ScriptedAds;
using testing::UiSceneTest;

// The pick is the factor of the first zone whose x is greater than the needle's, which relies on
// xs being in rising order. For a needle at 0 the zones at -141 and -47 are passed over and 47 is
// the first to the right, so the factor is 5. When no zone qualifies, the last factor is used.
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
  // With no zones there is no last factor to fall back on, so the answer is 1, which leaves an
  // amount as it was.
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
  // A coin counts as flying while its own object is active. The answer is therefore false both
  // before the burst and after the last landing, so a test has to see it true once before it can
  // read false as "all landed".
  bool AnyCoinFlying() {
    for (auto* c : Coins())
      if (c->activeSelf()) return true;
    return false;
  }
};

// The draw is random, so twelve rounds are played. Ten times 100 to 199 gives multiples of ten
// from 1000 to 1990, and both the stored parameter and the amount on offer must hold the same
// draw.
TEST_F(GameOverPanelSceneTest, EarnedCoinMinusOneDrawsTenTimesAHundredToOneNinetyNineOtherValuesStay) {
  // The panel has to be left between rounds so that each OpenGameOver is a new opening with its
  // own draw.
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
  // Zero is a real amount here, a game that earned nothing; only -1 asks for a draw.
  OpenGameOver(false, 0);
  EXPECT_EQ(GameOver()->params()->EarnedCoin, 0);
}

TEST_F(GameOverPanelSceneTest, PlainClaimPaysOnceAtTheFirstCoinAndCompletesOneSecondAfterTheLast) {
  // The balance is read before the opening, so a payment made by merely opening the panel would
  // also show up in the sums below.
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
  // The two waits straddle the one-second mark: at 0.95 s after the last landing nothing may have
  // completed, at 1.05 s it must have.
  RunFor(0.95);
  EXPECT_EQ(completed, 0);
  RunFor(0.1);
  EXPECT_EQ(completed, 1);
  // The landing and the completion are each noticed only on a frame, hence the tolerance of two
  // frames.
  EXPECT_NEAR(completedAt - lastLanded, 1.0, 2 * kFrame);
  // Three more seconds give a second completion or a second payment the time to appear.
  RunFor(3);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(data().CurrencyAmount(), before + 150);
}

TEST_F(GameOverPanelSceneTest, ASecondOpeningAttachesNoSecondHandlerAndKeepsTheFirstSetUp) {
  OpenGameOver(true, 120);
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  engine::Button* claim = GameOver()->ClaimButton();
  // The count is kept from the first opening, because handlers added again by the second one would
  // make a single press run the claim twice.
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
  // One press after two openings must pay 130 once. A doubled handler would show as a second
  // completion or a larger balance, and the extra two seconds leave time for either.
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
    ScriptedAds service;
    // Readiness is set before the opening because the panel chooses its layout at that moment.
    service.ready = ads;
    KelvoAds::KelAds::SetService(&service);
    OpenGameOver(true, 100);
    int drawnFrames = 0, deaf = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
          engine::Button* b = GameOver()->ClaimButton();
          // A button at scale 0 covers no pixels, so the frames before it starts to grow are not
          // counted as drawn.
          const bool drawn = b && b->gameObject().activeInHierarchy() && b->transform().localScale().x > 0;
          if (drawn) {
            ++drawnFrames;
            if (!b->interactable()) ++deaf;
          }
          // Sampling stops at the eleventh drawn frame, which covers the first moments of the
          // button's appearance, where a late switch to interactable would show.
          return drawnFrames > 10;
        },
        8));
    EXPECT_EQ(GameOver()->AdLayout(), ads);
    EXPECT_EQ(deaf, 0) << "frames the claim button was drawn but ignored presses";
    KelvoAds::KelAds::SetService(nullptr);
  }
}

// Runs the panel with a scripted video service. The service is installed after the scene has
// booted and taken out before the scene is torn down, so the pointer handed over does not outlive
// the member it points to.
class AdLayoutTest : public GameOverPanelSceneTest {
 protected:
  void SetUp() override {
    GameOverPanelSceneTest::SetUp();
    KelvoAds::KelAds::SetService(&ads);
  }
  void TearDown() override {
    KelvoAds::KelAds::SetService(nullptr);
    GameOverPanelSceneTest::TearDown();
  }
  // Opens the panel on a win of 100 and plays until it takes presses.
  GameOverPanel* OpenReady() {
    OpenGameOver(true, 100);
    GameOverPanel* p = GameOver();
    // Full size is awaited because the bar is still growing when the claim button is ready. The
    // same condition holds for the plain layout, so the hidden bar must rest at scale 1 there too.
    // EXPECT is used since a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(RunUntil([&] { return ClaimReady() && p->_uiGroupWithAd.MultiplierArea->transform().localScale().x == 1; }, 5));
    return p;
  }
  ScriptedAds ads;
};

TEST_F(AdLayoutTest, TheLayoutFollowsWhetherAVideoIsReadyAtEachOpening) {
  // The same panel goes from plain to advertisement and back, so each group must be switched off
  // again as well as on, and repeated openings must still leave one handler per button.
  for (bool ready : {false, true, false}) {
    ads.ready = ready;
    KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
    Frames(2);
    GameOverPanel* p = OpenReady();
    EXPECT_EQ(p->AdLayout(), ready);
    EXPECT_EQ(p->_uiGroupWithAd.GroupMainObject->activeSelf(), ready);
    EXPECT_EQ(p->_uiGroupWithNoAd.GroupMainObject->activeSelf(), !ready);
    EXPECT_EQ(p->_rejectButton->gameObject().activeSelf(), ready);
    EXPECT_EQ(p->ClaimButton(), ready ? p->_uiGroupWithAd.ClaimButton.get() : p->_uiGroupWithNoAd.ClaimButton.get());
    EXPECT_EQ(p->ClaimButton()->onClick.size(), 1u) << "handlers attached once";
  }
  // A video is ready here, so only the global switch can account for the plain layout.
  ads.ready = true;
  KelvoAds::KelAds::SetEnabled(false);
  KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
  Frames(2);
  EXPECT_FALSE(OpenReady()->AdLayout()) << "advertisements switched off";
}

TEST_F(AdLayoutTest, TheNeedlesClaimShowsTheVideoAndPaysWhatItEarned) {
  struct Case {
    const char* name;
    bool watched;
    bool multiplied;
  } cases[] = {{"watched to the end", true, true}, {"closed early", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
    Frames(2);
    // Both cases share one booted scene, so the completion count of the first must not satisfy the
    // wait of the second.
    completed = 0;
    GameOverPanel* p = OpenReady();
    ASSERT_TRUE(p->AdLayout());
    EXPECT_EQ(p->_multiplierFields[2].FieldText->text, "x5");
    EXPECT_TRUE(p->ClaimButton()->GetComponent<RewardedButtonBehaviour>());
    const int before = data().CurrencyAmount();
    const int shown = ads.shown;
    p->ClaimButton()->onClick.Raise();
    ASSERT_EQ(ads.shown, shown + 1);
    // The offer is read after the press, when the needle has stopped. With 100 earned and the
    // needle on x5 it is 500.
    const int offered = p->ResultEarnedAmount();
    EXPECT_GT(offered, 100) << "the needle multiplies";
    const float x = p->_uiGroupWithAd.MultiplierGauge->anchoredPosition().x;
    RunFor(2);
    EXPECT_EQ(p->_uiGroupWithAd.MultiplierGauge->anchoredPosition().x, x) << "the needle stopped at the press";
    EXPECT_EQ(data().CurrencyAmount(), before) << "nothing paid while the video shows";
    EXPECT_FALSE(p->ClaimButton()->interactable());
    // The reward is reported before the closing, and only for a video watched to the end. With an
    // offer of 500 the watched case pays 500, while the early close pays the plain 100.
    if (c.watched) ads.pending.onReward();
    ads.pending.onClosed(c.watched);
    ASSERT_TRUE(RunUntil([this] { return completed > 0; }));
    EXPECT_EQ(data().CurrencyAmount(), before + (c.multiplied ? offered : 100));
    RunFor(2);
    EXPECT_EQ(completed, 1);
  }
}

TEST_F(AdLayoutTest, AVideoThatCannotShowOpensTheAdsNotReadyOverlayAndTheNeedleSwingsAgain) {
  GameOverPanel* p = OpenReady();
  ASSERT_TRUE(p->AdLayout());
  // The layout was settled at the opening, so the advertisement button is still there to be
  // pressed although no video can be shown any more.
  ads.ready = false;  // gone between the opening and the press
  const int before = data().CurrencyAmount();
  p->ClaimButton()->onClick.Raise();
  Frames(2);
  auto* overlays = KelvoNavigation::Nav::Overlay();
  ASSERT_TRUE(overlays->ActiveView());
  EXPECT_EQ(overlays->ActiveParams()->ContentType, "AdsNotReadyOverlay");
  EXPECT_TRUE(p->ClaimButton()->interactable());
  const float x = p->_uiGroupWithAd.MultiplierGauge->anchoredPosition().x;
  Frames(5);
  EXPECT_NE(p->_uiGroupWithAd.MultiplierGauge->anchoredPosition().x, x) << "the needle swings again";
  RunFor(GameOverPanel::AdsNotReadySeconds + 0.5);
  EXPECT_FALSE(overlays->ActiveView()) << "the overlay closes by itself";
  EXPECT_EQ(data().CurrencyAmount(), before);
  // The failed attempt must leave the claim open: rejecting afterwards still pays the unmultiplied
  // 100 and completes.
  p->_rejectButton->onClick.Raise();
  ASSERT_TRUE(RunUntil([this] { return completed > 0; }));
  EXPECT_EQ(data().CurrencyAmount(), before + 100);
}

TEST_F(AdLayoutTest, TheNeedleSwingsOnRealTimeAndStopsWhenTheRejectButtonIsPressed) {
  OpenGameOver(true, 100);
  GameOverPanel* p = GameOver();
  // The bar has grown to full size (the pause below would hold it part grown).
  ASSERT_TRUE(RunUntil([&] { return ClaimReady() && p->_uiGroupWithAd.MultiplierArea->transform().localScale().x == 1; }, 5));
  engine::RectTransform* needle = p->_uiGroupWithAd.MultiplierGauge.get();
  // With the time scale at 0 scaled time stands still, so any movement of the needle has to come
  // from real time.
  world().SetTimeScale(0);
  std::set<int> seen;
  std::set<int> xs;
  for (int i = 0; i < 64; ++i) {
    Frames(1);
    seen.insert(p->ResultEarnedAmount());
    // Casting to int loses nothing as long as the position is whole, which the next check confirms
    // for each frame.
    xs.insert(static_cast<int>(needle->anchoredPosition().x));
    EXPECT_EQ(needle->anchoredPosition().x, std::round(needle->anchoredPosition().x)) << "snapped to whole units";
  }
  EXPECT_GT(xs.size(), 20u) << "it moves while the game is paused";
  // With 100 earned, the factors 2, 3 and 5 give exactly these three amounts; any other value
  // would mean a factor that is not on the bar.
  EXPECT_EQ(seen, (std::set<int>{200, 300, 500})) << "every factor of the bar comes up in one swing";
  world().SetTimeScale(1);
  p->_rejectButton->onClick.Raise();
  const float x = needle->anchoredPosition().x;
  // The needle was just seen moving whatever the time scale, so ten still frames can only come
  // from the press.
  Frames(10);
  EXPECT_EQ(needle->anchoredPosition().x, x);
}

}  // namespace
}  // namespace Game::Scripts
