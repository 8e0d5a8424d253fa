// The in-game panel, the notification line, the praise word and the coin counter in the boot
// scene, under the manual clock.

#include "game/ui/play_panels.h"

#include <gtest/gtest.h>

#include "engine/core/application.h"
#include "engine/datetime/utc_clock.h"
#include "engine/platform/input.h"
#include "game/ui/currency.h"
#include "game/ui/kilo_formatter.h"
#include "game/ui/ui_test_support.h"

namespace Game::Scripts {
namespace {

// Boots the scene for each test and keeps the notification singleton it finds there. Line and
// Showing read the text object itself, so the tests check what the scene shows rather than the
// notification's own flag.
class PlayPanelsTest : public testing::UiSceneTest {
 protected:
  void SetUp() override {
    UiSceneTest::SetUp();
    Boot();
    note = UINotification::Instance();
    ASSERT_TRUE(note);
  }
  engine::Text* Line() { return note->_txtNotification.get(); }
  bool Showing() { return Line()->gameObject().activeSelf(); }
  UINotification* note = nullptr;
};

// The two checks sit on either side of the pulse's end: 1.0 + 0.9 = 1.9 s is still inside it, and
// another 0.2 s makes 2.1 s. Had the dropped call restarted the pulse at 1.0 s, the line would
// still show then.
TEST_F(PlayPanelsTest, ANotificationShowingDropsTheNextUntilItsPulseEnds) {
  EXPECT_FALSE(Showing());
  note->Show("Slow Down!!!");
  EXPECT_TRUE(Showing());
  RunFor(1.0);
  note->Show("Other");
  EXPECT_EQ(Line()->text, "Slow Down!!!") << "dropped, not queued";
  RunFor(0.9);
  EXPECT_TRUE(Showing());
  RunFor(0.2);
  EXPECT_FALSE(Showing()) << "a pulse lasts two seconds";
  // The pulse has an even number of legs, so it must end at the scale it began with.
  EXPECT_NEAR(note->transform().localScale().x, 1.0f, 1e-4f);
  note->Show("Again");
  EXPECT_TRUE(Showing());
  EXPECT_EQ(Line()->text, "Again");
}

TEST_F(PlayPanelsTest, ALevelStartCutsThePulseShortAndFreesTheLine) {
  note->Show("Slow Down!!!");
  RunFor(0.5);
  // Ending the level and claiming on the game-over panel is the way to the next level start, which
  // is what raises the event the notification listens to.
  InGameController::Instance()->CurrentLevel()->Complete(true, 0);
  ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::GameOverPanel; }, 3));
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  note->Show("Slow Down!!!");  // still pulsing? then this is dropped; either way the next level frees it
  GameOver()->ClaimButton()->onClick.Raise();
  ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::InGamePanel; }, 10));
  EXPECT_FALSE(Showing());
  EXPECT_TRUE(note->canAnimate());
}

// The caption is written only while the panel opens, so the test changes the level under an open
// panel and then forces a second opening.
TEST_F(PlayPanelsTest, TheLevelCaptionIsReadAtEveryOpening) {
  auto* panel = world().FindObjectOfType<InGamePanel>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->_levelText->text, "LEVEL 1");
  data().SetPlayerLevel(7);
  Frames(2);
  EXPECT_EQ(panel->_levelText->text, "LEVEL 1") << "not while it stays open";
  // Leaving for another panel and coming back makes Open run again.
  KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::LoadingPanel);
  KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::InGamePanel);
  Frames(1);
  EXPECT_EQ(panel->_levelText->text, "LEVEL 7");
}

// Nothing tells how long the wait for the backend lasts: the bar's lit piece sweeps along its
// track and back instead of standing full from the first frame.
TEST_F(PlayPanelsTest, TheLoadingBarSweepsAlongItsTrackAndIsNeverFull) {
  KelvoNavigation::Nav::Panel()->ChangePanel(GameContentTypes::LoadingPanel);
  ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::LoadingPanel; }, 1));
  auto* panel = world().FindObjectOfType<LoadingPanel>();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(panel->gameObject().activeInHierarchy());
  engine::RectTransform* bar = panel->_loadingBar.get();
  ASSERT_TRUE(bar) << "the loading panel has no bar";
  ASSERT_TRUE(bar->gameObject().activeInHierarchy());
  float lowest = 1, highest = 0;
  // Three seconds at 60 frames a second. With the header's sweep of 0.9 s, there and back takes
  // 1.8 s, so the loop sees both ends of the track.
  for (int frame = 0; frame < 3 * 60; ++frame) {
    // The lit width is the distance between the anchors, 0.25 with the default share, and it
    // should not change as the piece moves.
    const float lit = bar->anchorMax().x - bar->anchorMin().x;
    ASSERT_LT(lit, 0.5f) << "frame " << frame << ": the bar is more than half full";
    ASSERT_GT(lit, 0.05f) << "frame " << frame;
    if (frame == 0) {
      EXPECT_LT(bar->anchorMin().x, 0.05f) << "it starts at the left end";
    }
    // The left edge is followed for the minimum and the right edge for the maximum, since the left
    // edge alone stops at 1 minus the share.
    lowest = std::min(lowest, bar->anchorMin().x);
    highest = std::max(highest, bar->anchorMax().x);
    Frames(1);
  }
  EXPECT_LT(lowest, 0.02f);
  EXPECT_GT(highest, 0.98f) << "it reaches the right end and comes back";
}

// Escape is the back button. This game has no main menu to go back to: its panels stay (the
// game-over panel still pays and ends its level), and two presses within a second quit.
TEST_F(PlayPanelsTest, EscapeKeepsThePanelsAndTwoQuickPressesQuit) {
  auto& keys = world().GetService<engine::Keyboard>();
  // The release gets a frame of its own, so that the next call counts as a new press and not as a
  // key still held.
  auto press = [&] {
    keys.Press(engine::KeyCode::Escape);
    Frames(1);
    keys.Release(engine::KeyCode::Escape);
    Frames(1);
  };
  auto& app = world().GetService<engine::Application>();
  auto& clock = world().GetService<engine::UtcClock>();  // the quit's second press is timed on it
  clock.Set(*engine::DateTime::Create(2026, 3, 1, 12, 0, 0, 0, engine::DateTimeKind::Utc));
  press();
  // Moves the clock past the one-second window, so this press cannot pair with a later one. RunFor
  // then gives the game time to react to the single press.
  clock.Advance(engine::TimeSpan::FromSeconds(2));
  RunFor(1.5);
  EXPECT_EQ(Panel(), GameContentTypes::InGamePanel);
  EXPECT_FALSE(app.quitRequested());
  InGameController::Instance()->CurrentLevel()->Complete(true, 0);
  ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::GameOverPanel; }, 3));
  press();
  clock.Advance(engine::TimeSpan::FromSeconds(2));
  RunFor(1.5);
  EXPECT_EQ(Panel(), GameContentTypes::GameOverPanel) << "the panel stays open";
  EXPECT_FALSE(app.quitRequested());
  ASSERT_TRUE(RunUntil([this] { return ClaimReady(); }, 5));
  GameOver()->ClaimButton()->onClick.Raise();
  ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::InGamePanel; }, 10)) << "and still ends its level";
  press();
  // Half a second is inside the window, so these two presses form the pair that quits.
  clock.Advance(engine::TimeSpan::FromSeconds(0.5));
  press();
  EXPECT_TRUE(app.quitRequested());
}

// Starts a second word while the first is still standing and checks that only the second one's
// completion action runs.
TEST_F(PlayPanelsTest, ARepeatedWordRestartsAndTheEarlierOneNeverCompletes) {
  auto* words = world().FindObjectOfType<SuccessWordsElement>();
  ASSERT_TRUE(words);
  // A single entry makes the random pick predictable.
  words->_successWords = {"Perfect"};
  int started = 0, firstDone = 0, secondDone = 0;
  words->ShootRandomWord([&] { ++started; }, [&] { ++firstDone; });
  engine::Text* w = words->_successWord.get();
  EXPECT_TRUE(w->gameObject().activeSelf());
  EXPECT_EQ(w->text, "Perfect");
  // Growing ends at 0.5 s and shrinking starts at 1.5 s, so 0.9 s falls in the standing phase.
  RunFor(0.9);  // grown, staying
  EXPECT_NEAR(w->transform().localScale().x, 1.0f, 1e-4f);
  words->ShootRandomWord(nullptr, [&] { ++secondDone; });
  EXPECT_EQ(w->transform().localScale().x, 0.0f) << "restarts from nothing";
  // A full run takes 0.5 + 1 + 0.5 = 2 s. The first run would have ended 1.1 s into this wait, so
  // a zero count for it shows that it was stopped.
  RunFor(2.2);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(firstDone, 0);
  EXPECT_EQ(secondDone, 1);
  EXPECT_FALSE(w->gameObject().activeSelf());
}

// The settled value, currentCoin, lags behind the balance in the player data. The second change
// arrives while the first is still waiting to settle.
TEST_F(PlayPanelsTest, TwoBalanceChangesWithinASecondBothCountFromTheOldValue) {
  auto* counter = world().FindObjectOfType<CurrencyElement>();
  ASSERT_TRUE(counter);
  const int start = data().CurrencyAmount();
  EXPECT_EQ(counter->_currencyText->text, KiloFormatter::KiloFormat(start));
  data().AddCurrency(20000);
  RunFor(0.5);
  EXPECT_EQ(counter->currentCoin(), start) << "the settled value follows one second later";
  data().AddCurrency(5000);
  Frames(1);
  EXPECT_EQ(counter->currentCoin(), start);
  // About 1.1 s have now passed since the first change but only 0.6 s since the second, so the
  // second change neither restarts the wait nor is left out of the settled value.
  RunFor(0.6);
  EXPECT_EQ(counter->currentCoin(), start + 25000) << "one second after the first change";
  RunFor(1.0);
  EXPECT_EQ(counter->_currencyText->text, KiloFormatter::KiloFormat(start + 25000));
}

}  // namespace
}  // namespace Game::Scripts
