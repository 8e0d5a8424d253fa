// The level cycle on the real boot scene, driven by the manual clock, with the backend client
// offline (it becomes ready from its empty settings) or online against the recording HTTP fake.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/render/display_settings.h"
#include "engine/render/render_settings.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/driving/driving_components.h"
#include "game/flow/confetti_behaviour.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/flow_components.h"
#include "game/flow/game_content_types.h"
#include "game/flow/game_controller.h"
#include "game/flow/game_over_panel_params.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"
#include "game/endgame/endgame_components.h"
#include "game/traffic/traffic_components.h"
#include "game/ui/tutorial_controller.h"
#include "game/ui/game_over_panel.h"
#include "game/ui/ui_components.h"
#include "game/ui/ui_test_support.h"
#include "sdk/gm/gm_test_support.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/support/analytics/kel_analytics_controller.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace Game::Scripts {
namespace {

class GameFlowTest : public testing::BootSceneTest {
 protected:
  // Starts the process again on the same data (a kill: no pause, no quit) and loads the boot scene.
  void Boot(bool online = false, std::vector<std::string> levels = {}) {
    NewWorld(online);
    world().SetFixedDeltaTime(1.0 / 32);
    ASSERT_TRUE(LoadBootScene());
    if (!levels.empty()) InGameController::Instance()->_levelList = levels;
    gameStarted = 0;
    gameEnded.clear();
    links.clear();
    links.push_back(InGameController::GameStarted().Connect([this] { ++gameStarted; }));
    links.push_back(InGameController::GameEnded().Connect([this](bool s) { gameEnded.push_back(s); }));
  }
  LevelBehaviour* Level() { return InGameController::Instance()->CurrentLevel(); }
  std::string LevelName() { return Level() ? Level()->gameObject().name() : "-"; }
  // Plays until a level is in play and the fade has uncovered it.
  bool UntilPlaying() {
    return RunUntil([this] {
      CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
      return Level() && Panel() == GameContentTypes::InGamePanel && fade && !fade->gameObject().activeSelf();
    });
  }
  // Waits on the game-over panel until its claim button takes a press, then presses it.
  bool Claim() {
    auto claim = [this]() -> engine::Button* {
      auto* panel = world().FindObjectOfType<GameOverPanel>();
      engine::Button* b = panel && Panel() == GameContentTypes::GameOverPanel ? panel->ClaimButton() : nullptr;
      return b && b->interactable() && b->gameObject().activeInHierarchy() ? b : nullptr;
    };
    if (!RunUntil([&] { return claim() != nullptr; })) return false;
    claim()->onClick.Raise();
    return true;
  }
  // Completes the level, claims the reward and plays until the next one is in play.
  bool FinishLevel(bool success) {
    Level()->Complete(success, 0);
    std::size_t ends = gameEnded.size();
    return Claim() && RunUntil([&] { return gameEnded.size() > ends; }) && UntilPlaying();
  }
  // The captured warnings and errors, for failure messages.
  std::string Problems() const {
    std::string out;
    for (const auto& l : log_.lines())
      if (l.channel != engine::LogChannel::Message) out += l.text + "\n";
    return out;
  }

  int gameStarted = 0;
  std::vector<bool> gameEnded;
  std::vector<engine::ScopedConnection> links;
};

TEST_F(GameFlowTest, AFreshInstallShowsTheLoadingPanelThenPlaysTheFirstTemplate) {
  Boot();
  EXPECT_EQ(Panel(), GameContentTypes::LoadingPanel);
  EXPECT_FALSE(world().GetService<engine::EventSystem>().multiTouchEnabled());
  ASSERT_TRUE(UntilPlaying()) << Problems();
  EXPECT_TRUE(GameController::Instance()->IsInitialized());
  EXPECT_EQ(LevelName(), "Level_1");
  EXPECT_EQ(gameStarted, 1);
  EXPECT_EQ(data().PlayerLevel(), 1);
  EXPECT_EQ(world().GetService<engine::DisplaySettings>().vSyncCount(), 2);
  EXPECT_EQ(world().GetService<engine::DisplaySettings>().targetFrameRate(), 50);
  EXPECT_NE(world().GetService<engine::RenderSettings>().skybox, nullptr);
  EXPECT_TRUE(log_.Contains("Begin TRANSITION"));
  EXPECT_TRUE(log_.Contains("End TRANSITION"));
}

TEST_F(GameFlowTest, SuccessAdvancesTheLevelAndFailureReplaysTheSameTemplate) {
  Boot(false, {"1", "2", "3"});
  ASSERT_TRUE(UntilPlaying());
  struct Step {
    bool success;
    int level;
    const char* next;
  } steps[] = {
      {false, 1, "Level_1"}, {true, 2, "Level_2"}, {true, 3, "Level_3"},
      {false, 3, "Level_3"}, {true, 4, "Level_1"},  // four: the list of three starts again
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(FinishLevel(s.success)) << s.level;
    EXPECT_EQ(gameEnded.back(), s.success);
    EXPECT_EQ(data().PlayerLevel(), s.level);
    EXPECT_EQ(LevelName(), s.next) << "player level " << s.level;
    EXPECT_EQ(world().FindObjectsOfType<LevelBehaviour>().size(), 1u) << "one level instance at a time";
  }
  EXPECT_EQ(gameStarted, 6);
}

TEST_F(GameFlowTest, TheGameOverPanelComesOneGameSecondAfterTheEndWithCoinsFrom100To199) {
  Boot();
  ASSERT_TRUE(UntilPlaying());
  for (int round = 0; round < 8; ++round) {
    int coinsBefore = data().CurrencyAmount();
    Level()->Complete(round % 2 == 0, 0);
    Frames(2);
    EXPECT_NE(Panel(), GameContentTypes::GameOverPanel);
    ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::GameOverPanel; }, 2));
    auto params = std::dynamic_pointer_cast<GameOverPanelParams>(KelvoNavigation::Nav::Panel()->ActiveParams());
    ASSERT_TRUE(params);
    EXPECT_EQ(params->IsSuccess, round % 2 == 0);
    EXPECT_GE(params->EarnedCoin, 100);
    EXPECT_LE(params->EarnedCoin, 199);
    ASSERT_TRUE(Claim());
    ASSERT_TRUE(UntilPlaying());
    EXPECT_EQ(data().CurrencyAmount(), coinsBefore + params->EarnedCoin);
  }
  EXPECT_TRUE(log_.Contains("GameoverPanel"));
}

TEST_F(GameFlowTest, FadesRunOnRealTimeAndTheWaitBeforeTheGameOverPanelOnGameTime) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return GameController::Instance()->IsInitialized(); }));
  world().SetTimeScale(0);  // the cover fade has just begun
  ASSERT_TRUE(RunUntil([this] { return Level() != nullptr; }, 1)) << "covering ignores the time scale";
  CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
  ASSERT_TRUE(fade);
  EXPECT_TRUE(RunUntil([fade] { return !fade->gameObject().activeSelf(); }, fade->CrossfadeOut + 0.05))
      << "uncovering ignores it too";
  Level()->Complete(true, 0);
  RunUntil([] { return false; }, 5);
  EXPECT_FALSE(log_.Contains("GameoverPanel")) << "the one-second wait is game time";
  world().SetTimeScale(1);
  RunUntil([this] { return log_.Contains("GameoverPanel"); }, 0.9);
  EXPECT_FALSE(log_.Contains("GameoverPanel"));
  EXPECT_TRUE(RunUntil([this] { return log_.Contains("GameoverPanel"); }, 0.3));
}

TEST_F(GameFlowTest, TheFirstGameEndIsReportedOnceEvenWhenItFails) {
  Boot();
  int reports = 0;
  auto link = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
      [&](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict*) {
        if (name == "FirstLevelCompleted") ++reports;
      });
  ASSERT_TRUE(UntilPlaying());
  ASSERT_TRUE(FinishLevel(false));
  EXPECT_TRUE(data().FirstLevelCompleted());
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(FinishLevel(true));
  ASSERT_TRUE(FinishLevel(true));
  EXPECT_EQ(reports, 1);
}

TEST_F(GameFlowTest, AnInstallationWithTheOldFirstLevelKeyNeverReportsIt) {
  store().SetInt("facebookFirstLevelCompleted", 1);
  Boot();
  int reports = 0;
  auto link = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
      [&](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict*) {
        if (name == "FirstLevelCompleted") ++reports;
      });
  ASSERT_TRUE(UntilPlaying());
  ASSERT_TRUE(FinishLevel(true));
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(KelvoAnalytics::KelAnalyticsController::FirstLevelCompleted());
}

TEST_F(GameFlowTest, AKillRightAfterTheRewardOrTheLevelUpLosesNeither) {
  Boot();
  ASSERT_TRUE(UntilPlaying());
  Level()->Complete(true, 0);
  ASSERT_TRUE(Claim());
  ASSERT_TRUE(RunUntil([this] { return data().CurrencyAmount() > 0; }));
  int coins = data().CurrencyAmount();
  ASSERT_GE(coins, 100);
  Boot();  // killed as the first coin lands, long before the next periodic save
  EXPECT_EQ(data().CurrencyAmount(), coins);
  EXPECT_EQ(data().PlayerLevel(), 1);

  ASSERT_TRUE(UntilPlaying());
  Level()->Complete(true, 0);
  ASSERT_TRUE(Claim());
  ASSERT_TRUE(RunUntil([this] { return !gameEnded.empty(); }));
  Boot();  // killed right after the level went up
  EXPECT_EQ(data().PlayerLevel(), 2);
  ASSERT_TRUE(UntilPlaying());
  EXPECT_EQ(LevelName(), "Level_2") << "a restart continues at the stored player level";
}

TEST_F(GameFlowTest, APauseOrAQuitWritesTheStatsChangedSinceTheLastSave) {
  // The leaderboard position waits for the periodic save: only the notification can have written it.
  struct Case {
    const char* notification;
    void (*send)(engine::World&);
    bool saved;
  } cases[] = {
      {"pause", [](engine::World& w) { w.SendApplicationPause(true); }, true},
      {"quit", [](engine::World& w) { w.SendApplicationQuit(); }, true},
      {"none", [](engine::World&) {}, false},  // a kill between two saves loses it
  };
  for (const Case& c : cases) {
    Boot();
    ASSERT_TRUE(UntilPlaying()) << c.notification;
    int before = data().LeaderboardPosition();
    data().SetLeaderboardPosition(before + 10);
    c.send(world());
    Boot();  // killed at once after the notification
    EXPECT_EQ(data().LeaderboardPosition(), c.saved ? before + 10 : before) << c.notification;
  }
}

TEST_F(GameFlowTest, AMissingTemplateIsNamedAndTheNextOneIsPlayed) {
  Boot(false, {"Missing", "2"});
  ASSERT_TRUE(UntilPlaying());
  EXPECT_EQ(LevelName(), "Level_2");
  EXPECT_TRUE(log_.Contains("level template Levels/Level_Missing could not be loaded"));
}

TEST_F(GameFlowTest, AGameIdOfZeroIsPlayedOfflineAndSendsNothing) {
  NewWorld(true);
  ASSERT_TRUE(LoadBootScene({"https://gm.test/tracker", 0, "key"}));
  ASSERT_TRUE(UntilPlaying()) << Problems();
  EXPECT_TRUE(GameController::Instance()->IsInitialized());
  EXPECT_EQ(LevelName(), "Level_1");
  EXPECT_TRUE(http().calls().empty());
  EXPECT_TRUE(log_.Contains("Please change default gameId to a valid value!"));
}

TEST_F(GameFlowTest, OnlineTheCycleWaitsForTheHandshake) {
  Boot(true);
  RunUntil([] { return false; }, 3);
  EXPECT_EQ(Panel(), GameContentTypes::LoadingPanel) << "no answer yet: the loading panel stays";
  EXPECT_FALSE(GameController::Instance()->IsInitialized());
}

}  // namespace
}  // namespace Game::Scripts
