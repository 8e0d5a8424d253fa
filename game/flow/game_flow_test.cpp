// The level cycle on the real boot scene, driven by the manual clock, with the backend client
// offline (it becomes ready from its empty settings) or online against the recording HTTP fake.

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/render/display_settings.h"
#include "engine/render/render_settings.h"
#include "engine/storage/test_faulty_vfs.h"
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
#include "sdk/gm/kel_gm_player_progress.h"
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
  // A fresh install whose store file is opened through the faulty file layer.
  void BootFreshOnFaultyFiles() {
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(entry);
    NewWorld(false);
    engine::storage::DatabaseDef def;
    def.vfs = engine::storage::testing::FaultyVfs::kName;
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir_.path(), def));
    world().SetFixedDeltaTime(1.0 / 32);
    ASSERT_TRUE(LoadBootScene());
    gameEnded.clear();
    links.clear();
    links.push_back(InGameController::GameEnded().Connect([this](bool s) { gameEnded.push_back(s); }));
  }
  // The finished, undelivered steps of the backend client's queue, by key ("L0011").
  std::map<std::string, int> QueuedSteps() {
    std::map<std::string, int> out;
    KelvoGM::KelGmPlayerProgress::ProgressDictionary d;
    if (store().HasKey(KelvoGM::KelGmPlayerProgress::PlayerProgressKey)) {
      EXPECT_TRUE(KelvoGM::KelGmPlayerProgress::DictionaryFromJson(
          store().GetString(KelvoGM::KelGmPlayerProgress::PlayerProgressKey), d));
    }
    for (const auto& [key, step] : d) out[key] = step.stepCount;
    return out;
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
      if (!panel || Panel() != GameContentTypes::GameOverPanel) return nullptr;
      // With a video ready the plain amount is the reject button's.
      engine::Button* b = panel->AdLayout() ? panel->_rejectButton.get() : panel->ClaimButton();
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
  // Player level 1 maps to index 0 of the list, hence Level_1 above.
  EXPECT_EQ(data().PlayerLevel(), 1);
  // Level initialisation sets the sync count, frame rate and skybox, so these checks show that it
  // ran.
  EXPECT_EQ(world().GetService<engine::DisplaySettings>().vSyncCount(), 2);
  EXPECT_EQ(world().GetService<engine::DisplaySettings>().targetFrameRate(), 50);
  EXPECT_NE(world().GetService<engine::RenderSettings>().skybox, nullptr);
  EXPECT_TRUE(log_.Contains("Begin TRANSITION"));
  EXPECT_TRUE(log_.Contains("End TRANSITION"));
}

TEST_F(GameFlowTest, SuccessAdvancesTheLevelAndFailureReplaysTheSameTemplate) {
  Boot(false, {"1", "2", "3"});
  ASSERT_TRUE(UntilPlaying());
  // Each row holds the result to play, the player level expected afterwards and the template
  // expected next. Level 4 with three names gives (4 - 1) % 3 = 0, the first name.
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
  // One start for the first level and one after each of the five steps.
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
  // One line per level: the flow writes it, the panel it opens does not.
  std::size_t lines = 0;
  for (const auto& l : log_.lines()) lines += l.text.find("GameoverPanel") != std::string::npos;
  EXPECT_EQ(lines, 8u);
}

TEST_F(GameFlowTest, FadesRunOnRealTimeAndTheWaitBeforeTheGameOverPanelOnGameTime) {
  Boot();
  ASSERT_TRUE(RunUntil([] { return GameController::Instance()->IsInitialized(); }));
  world().SetTimeScale(0);  // the cover fade has just begun
  // The limit of one second leaves room for the cover fade, which would never end if it followed
  // the stopped game time.
  ASSERT_TRUE(RunUntil([this] { return Level() != nullptr; }, 1)) << "covering ignores the time scale";
  CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
  ASSERT_TRUE(fade);
  // Uncovering begins as the level starts, so the fade's own duration plus a small margin is
  // enough: 0.35 gives 0.40 seconds.
  EXPECT_TRUE(RunUntil([fade] { return !fade->gameObject().activeSelf(); }, fade->CrossfadeOut + 0.05))
      << "uncovering ignores it too";
  Level()->Complete(true, 0);
  // The condition is never true, so this simply lets five seconds pass while game time stands
  // still.
  RunUntil([] { return false; }, 5);
  EXPECT_FALSE(log_.Contains("GameoverPanel")) << "the one-second wait is game time";
  world().SetTimeScale(1);
  // Brackets the one-second wait: nothing after 0.9 seconds, then the message within another 0.3.
  RunUntil([this] { return log_.Contains("GameoverPanel"); }, 0.9);
  EXPECT_FALSE(log_.Contains("GameoverPanel"));
  EXPECT_TRUE(RunUntil([this] { return log_.Contains("GameoverPanel"); }, 0.3));
}

// From the claim to the next level in play the screen sees one fade to the cover colour and one
// back: the finished level and its panel go only while it is fully covered, so no frame shows
// the empty scene.
TEST_F(GameFlowTest, TheSwapOfLevelsHappensUnderAFullCover) {
  Boot();
  ASSERT_TRUE(UntilPlaying());
  CrossfadeBehaviour* fade = CrossfadeBehaviour::Instance();
  ASSERT_TRUE(fade && fade->Image());
  for (bool success : {true, false}) {
    engine::Handle<LevelBehaviour> finished(Level());
    Level()->Complete(success, 0);
    std::size_t ends = gameEnded.size();
    ASSERT_TRUE(Claim());
    ASSERT_TRUE(RunUntil([&] { return gameEnded.size() > ends; }));
    struct Shown {
      float alpha;
      bool between;  // neither the finished level with its panel nor the next one with its own
    };
    std::vector<Shown> frames;
    do {
      const bool oldShown = finished.get() && Panel() == GameContentTypes::GameOverPanel;
      const bool newShown = !finished.get() && Level() && Panel() == GameContentTypes::InGamePanel;
      frames.push_back({fade->gameObject().activeSelf() ? fade->Image()->color.a : 0.0f, !oldShown && !newShown});
      ASSERT_LT(frames.size(), 200u) << "the fade never ended";
      Frames(1);
    } while (fade->gameObject().activeSelf());
    EXPECT_FALSE(finished.get()) << "the finished level is gone";
    float covered = 0;
    for (const Shown& f : frames) covered = std::max(covered, f.alpha);
    EXPECT_GT(covered, 0.99f) << "the fade covers fully";
    int turns = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].between) {
        EXPECT_NEAR(frames[i].alpha, covered, 1e-3f) << "frame " << i << ": the swap shows through";
      }
      if (i >= 2) {
        const float before = frames[i - 1].alpha - frames[i - 2].alpha, now = frames[i].alpha - frames[i - 1].alpha;
        turns += (before > 1e-4f && now < -1e-4f) || (before < -1e-4f && now > 1e-4f);
      }
    }
    EXPECT_LE(turns, 1) << "the fade went up and down more than once";
    ASSERT_TRUE(UntilPlaying());
  }
}

TEST_F(GameFlowTest, TheFirstGameEndIsReportedOnceEvenWhenItFails) {
  Boot();
  int reports = 0;
  auto link = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
      [&](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict*) {
        if (name == "FirstLevelCompleted") ++reports;
      });
  ASSERT_TRUE(UntilPlaying());
  // A failure comes first to show that the report depends on the first end, not on the first
  // success; the two later successes must add none.
  ASSERT_TRUE(FinishLevel(false));
  EXPECT_TRUE(data().FirstLevelCompleted());
  EXPECT_EQ(reports, 1);
  ASSERT_TRUE(FinishLevel(true));
  ASSERT_TRUE(FinishLevel(true));
  EXPECT_EQ(reports, 1);
}

TEST_F(GameFlowTest, AnInstallationWithTheOldFirstLevelKeyNeverReportsIt) {
  // Written before Boot so that the stored value is already there when the game starts up.
  store().SetInt("facebookFirstLevelCompleted", 1);
  Boot();
  int reports = 0;
  auto link = KelvoAnalytics::KelAnalyticsController::ReportSent().Connect(
      [&](const std::string& name, std::optional<float>, const KelvoUtils::JsonDict*) {
        if (name == "FirstLevelCompleted") ++reports;
      });
  ASSERT_TRUE(UntilPlaying());
  ASSERT_TRUE(FinishLevel(true));
  // The level did end, so zero reports means the old key was taken as already reported.
  EXPECT_EQ(reports, 0);
  EXPECT_TRUE(KelvoAnalytics::KelAnalyticsController::FirstLevelCompleted());
}

TEST_F(GameFlowTest, AKillRightAfterTheRewardKeepsItWithItsLevel) {
  Boot();
  ASSERT_TRUE(UntilPlaying());
  const struct {
    bool success;
    int level;
    const char* next;
  } cases[] = {{true, 2, "Level_2"}, {false, 2, "Level_2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.success ? "won" : "lost");
    const int before = data().CurrencyAmount();
    Level()->Complete(c.success, 0);
    ASSERT_TRUE(Claim());
    ASSERT_TRUE(RunUntil([&] { return data().CurrencyAmount() > before; }));
    const int coins = data().CurrencyAmount();
    ASSERT_GE(coins, before + 100);
    EXPECT_EQ(data().PlayerLevel(), c.level) << "the level moves with the coins";
    EXPECT_TRUE(gameEnded.empty()) << "paid before the game ends";
    Boot();  // killed as the first coin lands, long before the next periodic save
    EXPECT_EQ(data().CurrencyAmount(), coins);
    EXPECT_EQ(data().PlayerLevel(), c.level);
    ASSERT_TRUE(UntilPlaying());
    EXPECT_EQ(LevelName(), c.next) << "a restart continues at the stored player level";
  }
}

// The process is killed at each write of a level's end in turn (from the level's completion to
// the next level in play): the disk takes no write from that one on, and a restart reads what
// the killed process left. The level is then either not credited at all, and played again, or
// credited whole: its coins, the next player level (on success), the backend's level counter and
// its finished step. A lost level pays its coins too, and its step has status 0.
TEST_F(GameFlowTest, AKillAtAnyWriteOfALevelsEndLeavesItUncreditedOrWhollyCredited) {
  using engine::storage::testing::FaultyVfs;
  const struct {
    bool success;
    int nextLevel;
    const char* step;
    bool needle;  // claimed through the needle and a video watched to its end: the multiplied amount
  } cases[] = {{true, 2, "L0011", false}, {false, 1, "L0010", false}, {true, 2, "L0011", true}};
  FaultyVfs vfs;
  testing::ScriptedAds ads;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.success ? "won" : "lost") + (c.needle ? " through the needle" : ""));
    std::int64_t writesOfTheEnd = -1;
    int credited = 0, uncredited = 0;
    for (std::int64_t kill = 0; writesOfTheEnd < 0 || kill <= writesOfTheEnd; ++kill) {
      SCOPED_TRACE("killed at write " + std::to_string(kill) + " of the level's end");
      BootFreshOnFaultyFiles();
      KelvoAds::KelAds::SetService(c.needle ? &ads : nullptr);
      ASSERT_TRUE(UntilPlaying());
      ASSERT_EQ(data().CurrencyAmount(), 0);
      vfs.writes = 0;
      // The first round counts the writes of a whole level's end.
      vfs.writesBeforeKill = writesOfTheEnd < 0 ? FaultyVfs::kUnlimited : kill;
      Level()->Complete(c.success, 0);
      ASSERT_TRUE(RunUntil([this] { return Panel() == GameContentTypes::GameOverPanel; }));
      auto params = std::dynamic_pointer_cast<GameOverPanelParams>(KelvoNavigation::Nav::Panel()->ActiveParams());
      ASSERT_TRUE(params);
      int earned = params->EarnedCoin;
      if (c.needle) {
        auto* panel = world().FindObjectOfType<GameOverPanel>();
        ASSERT_TRUE(RunUntil([&] { return panel->AdLayout() && panel->ClaimButton()->interactable(); }));
        RunFor(0.3);  // the needle has moved on from the first zone
        panel->ClaimButton()->onClick.Raise();
        earned = panel->ResultEarnedAmount();
        ASSERT_GT(earned, params->EarnedCoin);
        RunFor(1);  // the video shows
        ads.pending.onReward();
        ads.pending.onClosed(true);
      } else {
        ASSERT_TRUE(Claim());
      }
      ASSERT_TRUE(RunUntil([this] { return !gameEnded.empty(); }));
      ASSERT_TRUE(UntilPlaying());
      if (writesOfTheEnd < 0) {
        writesOfTheEnd = vfs.writes;
        ASSERT_GT(writesOfTheEnd, 0);
        continue;
      }
      Boot();  // the restart, on what the killed process left
      const std::map<std::string, int> steps = QueuedSteps();
      const int counter = store().GetInt(KelvoGM::KelGmPlayerProgress::ProgressLevel, 1);
      if (data().CurrencyAmount() == 0) {
        ++uncredited;
        EXPECT_EQ(data().PlayerLevel(), 1);
        EXPECT_EQ(counter, 1);
        EXPECT_FALSE(steps.contains(c.step));
      } else {
        ++credited;
        EXPECT_EQ(data().CurrencyAmount(), earned);
        EXPECT_EQ(data().PlayerLevel(), c.nextLevel);
        EXPECT_EQ(counter, c.nextLevel);
        EXPECT_EQ(steps.contains(c.step) ? steps.at(c.step) : 0, 1);
      }
      vfs.writesBeforeKill = FaultyVfs::kUnlimited;
    }
    EXPECT_GT(uncredited, 0);
    EXPECT_GT(credited, 0);
  }
}

// A backend level counter left apart from the player level (a kill between their writes in an
// older version) is set back to the player level at start, so the next steps carry its name.
TEST_F(GameFlowTest, ABackendLevelCounterApartFromThePlayerLevelIsRealignedAtStart) {
  Boot();
  ASSERT_TRUE(UntilPlaying());
  ASSERT_TRUE(FinishLevel(true));
  ASSERT_TRUE(FinishLevel(true));
  ASSERT_EQ(data().PlayerLevel(), 3);
  const struct {
    int stored, expected;
  } cases[] = {{2, 3}, {7, 3}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE("stored counter " + std::to_string(c.stored));
    store().SetInt(KelvoGM::KelGmPlayerProgress::ProgressLevel, c.stored);
    log_.Clear();
    Boot();
    ASSERT_TRUE(UntilPlaying());
    KelvoGM::KelGmPlayerProgress* progress = KelvoGM::KelGm::PlayerProgress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->CurrentLevel(), c.expected);
    EXPECT_TRUE(progress->RunningSteps().ContainsKey("L003"));
    EXPECT_EQ(log_.Contains("realigned"), c.stored != c.expected);
  }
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
  // Player level 1 picks "Missing"; the second attempt asks for level 2 and gets "2".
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

// A copy of the shipped content with level templates of its own: Level_NoVehicle is the first
// level with a vehicle index past its vehicle list.
class OddLevels {
 public:
  OddLevels() {
    namespace fs = std::filesystem;
    root_ = fs::temp_directory_path() / ("varnhold-odd-levels-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::copy(fs::path(VARNHOLD_SOURCE_DIR) / "content", root_, fs::copy_options::recursive);
    std::ifstream in(root_ / "Levels" / "Level_1.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string index = "\"_activeVehicleIndex\": 0";
    text.replace(text.find(index), index.size(), "\"_activeVehicleIndex\": 7");
    std::ofstream(root_ / "Levels" / "Level_NoVehicle.json") << text;
  }
  ~OddLevels() { std::filesystem::remove_all(root_); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

TEST_F(GameFlowTest, ALevelListOfWhichNothingCanBePlayedSaysSoAndABadOneAmongGoodOnesIsSkipped) {
  OddLevels odd;
  struct Case {
    const char* what;
    std::vector<std::string> levels;
    std::string plays;   // the level in play, or "" when nothing can be
    std::string logged;  // why the first name was passed over
  };
  const std::vector<Case> cases = {
      {"every template missing", {"Missing", "Gone"}, "", "level template Levels/Level_Gone could not be loaded"},
      {"an empty list", {}, "", "the level list is empty"},
      {"no vehicle to drive", {"NoVehicle"}, "", "_activeVehicleIndex 7 is outside its 1 vehicle pairs"},
      {"no vehicle among good ones", {"NoVehicle", "2"}, "Level_2", "_activeVehicleIndex 7 is outside its 1 vehicle pairs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boot();
    log_.Clear();
    world().GetService<engine::ContentService>().Configure({odd.root()});
    InGameController::Instance()->_levelList = c.levels;
    int nothing = 0;
    engine::ScopedConnection link = InGameController::NoLevelToPlay().Connect([&nothing] { ++nothing; });
    if (c.plays.empty()) {
      EXPECT_TRUE(RunUntil([&] { return nothing > 0; })) << Problems();
      RunFor(2);
      EXPECT_EQ(nothing, 1) << "said once";
      EXPECT_EQ(Level(), nullptr);
      EXPECT_EQ(gameStarted, 0);
      if (!c.levels.empty()) {
        EXPECT_TRUE(log_.Contains("no template of the level list can be played")) << Problems();
      }
    } else {
      ASSERT_TRUE(UntilPlaying()) << Problems();
      EXPECT_EQ(LevelName(), c.plays);
      EXPECT_EQ(nothing, 0);
    }
    EXPECT_TRUE(log_.Contains(c.logged)) << Problems();
    EXPECT_EQ(world().FindObjectsOfType<LevelBehaviour>().size(), c.plays.empty() ? 0u : 1u)
        << "a level passed over is not left behind";
  }
}

TEST_F(GameFlowTest, OnlineTheCycleWaitsForTheHandshake) {
  Boot(true);
  // Three seconds pass without an answer to the client, so InitializeGame must not have run.
  RunUntil([] { return false; }, 3);
  EXPECT_EQ(Panel(), GameContentTypes::LoadingPanel) << "no answer yet: the loading panel stays";
  EXPECT_FALSE(GameController::Instance()->IsInitialized());
}

}  // namespace
}  // namespace Game::Scripts
