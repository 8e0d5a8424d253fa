// Whole installs of the game against the development server: the server runs in this process, the
// game executable plays itself headless on the simulated clock (--fast), so nothing here depends on
// how fast the machine is; the server answers in real time meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/varnhold/autoplay_test_support.h"
#include <nlohmann/json.hpp>

#include "engine/storage/database.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"
#include "tools/gm-server/gm_server.h"

namespace gmserver {
namespace {

using varnhold::testing::CheckLevelSequence;
using varnhold::testing::GameRun;
using varnhold::testing::LevelLine;
using varnhold::testing::PlayGame;

class AutoplayServerTest : public ::testing::Test {
 protected:
  AutoplayServerTest() : AutoplayServerTest(R"({"trackProgress": true})") {}
  // The server's one game (id 1) with these game settings.
  explicit AutoplayServerTest(const std::string& gameSettings) {
    std::filesystem::create_directories(data());
    std::ofstream(dir_.path() / "gm-secret.key") << "autoplay-key";
    std::filesystem::copy_file(dir_.path() / "gm-secret.key", data() / "gm-secret.key");
    ::chmod((dir_.path() / "gm-secret.key").c_str(), 0600);
    ::chmod((data() / "gm-secret.key").c_str(), 0600);
    std::ofstream(dir_.path() / "server.json")
        << R"({"games": [{"gameId": 1, "secretKeyFile": "gm-secret.key", "gameSettings": )" << gameSettings << "}]}";
    ServerConfig config;
    std::string error;
    EXPECT_TRUE(LoadServerConfig(dir_.path() / "server.json", "", config, error)) << error;
    store_ = std::make_shared<ServerStore>(dir_.path() / "server.sqlite");
    GmServerDef def;
    def.port = 0;
    def.logRequests = false;
    server_ = std::make_unique<GmServer>(std::move(config), store_, def);
    EXPECT_TRUE(server_->Start(error)) << error;
    std::ofstream(dir_.path() / "gm.json") << R"({"baseUrl": "http://127.0.0.1:)" << server_->port()
                                           << R"(/tracker", "gameId": 1, "secretKeyFile": "gm-secret.key"})";
    std::ofstream(dir_.path() / "game.json") << R"({"gm": "gm.json", "dataDir": ")" << data().string() << R"("})";
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  GameRun PlayLevels(int n, const std::string& more = "") {
    return PlayGame("--seed 5 --max-seconds " + std::to_string(200 * n) + " --levels " + std::to_string(n) +
                    " --config '" + (dir_.path() / "game.json").string() + "' " + more);
  }

  engine::storage::testing::TempDir dir_;
  std::shared_ptr<ServerStore> store_;
  std::unique_ptr<GmServer> server_;
};

TEST_F(AutoplayServerTest, ThreeLevelsReachTheServerAndTheStoreAndTheNextRunGoesOn) {
  GameRun first = PlayLevels(3);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(first.levels.size(), 3u) << first.output;
  EXPECT_EQ(CheckLevelSequence(first.levels, 1), "") << first.output;
  int coins = 0;
  bool won = false;
  for (const LevelLine& l : first.levels) {
    coins += l.coins;
    won = won || l.success;
  }
  ASSERT_TRUE(won) << "the autoplay wins most levels: " << first.output;
  const LevelLine& last = first.levels.back();
  const int level = last.playerLevel + (last.success ? 1 : 0);
  EXPECT_GE(level, 2);
  EXPECT_GT(coins, 0) << "a won level credits coins";
  {
    auto db = engine::storage::Database::OpenInDirectory(data());
    ASSERT_TRUE(db);
    engine::storage::ObscuredStore saved(db);  // the game keeps its stats obscured
    EXPECT_EQ(saved.GetInt("PlayerLevel"), level);
    EXPECT_EQ(saved.GetInt("CurrencyAmount"), coins);
  }

  GameRun second = PlayLevels(1);
  ASSERT_EQ(second.status, 0) << second.output;
  ASSERT_EQ(second.levels.size(), 1u) << second.output;
  EXPECT_EQ(second.levels[0].playerLevel, level) << "the second run goes on where the first stopped";
  if (!last.success) {
    EXPECT_EQ(second.levels[0].templateName, last.templateName) << "a failed level is played again";
  }

  // One player, greeted once a run; what the first run's levels came to is held per step and status
  // (a level's report may still be on its way when the run quits; the next run sends it).
  EXPECT_EQ(store_->RowCount("players"), 1);
  EXPECT_GE(server_->RequestCount("initialize"), 2);
  const std::int64_t player = 1;
  std::vector<ProgressStep> steps = store_->Progress(player);
  auto has = [&](const std::string& name, int status) {
    for (const auto& s : steps)
      if (s.stepName == name && s.status == status && s.stepCount > 0) return true;
    return false;
  };
  bool gameStart = false;
  for (const auto& s : steps) gameStart = gameStart || s.stepName == "GameStart";
  EXPECT_TRUE(gameStart);
  for (const LevelLine& l : first.levels) {
    char name[16];
    std::snprintf(name, sizeof name, "L%03d", l.playerLevel);
    EXPECT_TRUE(has(name, l.success ? 1 : 0)) << name << " status " << (l.success ? 1 : 0);
  }
}

std::vector<std::string> LinesStartingWith(const std::filesystem::path& file, const std::string& word) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(word)) lines.push_back(line);
  return lines;
}

TEST_F(AutoplayServerTest, ARunWhoseHandshakeCameLateReplaysOfflineTheSame) {
  // The game waits on the loading panel for the backend's answer, many frames of the simulated
  // clock; the offline replay's client is ready at once and must still start the game there.
  server_->InjectFault("initialize", FaultMode::Delay, 1, 500);
  const std::filesystem::path file = dir_.path() / "late.vrec";
  GameRun run = PlayLevels(1, "--record '" + file.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 1u) << run.output;
  ASSERT_EQ(LinesStartingWith(file, "start ").size(), 1u);
  const std::vector<std::string> digests = LinesStartingWith(file, "digest ");
  ASSERT_EQ(digests.size(), 1u);
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path again = dir_.path() / ("again" + std::to_string(i) + ".vrec");
    GameRun replay = PlayGame("--replay '" + file.string() + "' --record '" + again.string() + "'");
    ASSERT_EQ(replay.status, 0) << replay.output;
    EXPECT_EQ(replay.lines, run.lines);
    EXPECT_EQ(LinesStartingWith(again, "digest "), digests);
    EXPECT_EQ(LinesStartingWith(again, "start "), LinesStartingWith(file, "start "));
  }
}

// A backend that asks for a newer client than this one: the running game shows the update popup.
class UpdateRequiredServerTest : public AutoplayServerTest {
 protected:
  UpdateRequiredServerTest() : AutoplayServerTest(R"({"trackProgress": true, "minClientVersion": 999})") {}
};

TEST_F(UpdateRequiredServerTest, TheGameOpensTheUpdateRequiredPopup) {
  // The handshake runs on the wall clock while the simulated one races: a loaded machine can take
  // many simulated seconds to answer it.
  GameRun run = PlayGame("--seed 5 --max-seconds 60 --debug-log --config '" + (dir_.path() / "game.json").string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Min Client Version requirement does NOT satisfied!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Content Opened: UpdateRequiredPopup"), std::string::npos) << run.output;
}

// The game time a run ended at, from its quit line; -1 when it printed none.
double QuitSeconds(const std::string& output) {
  const std::size_t at = output.find("Varnhold: quit after ");
  unsigned long long frames = 0;
  double seconds = -1;
  if (at == std::string::npos || std::sscanf(output.c_str() + at, "Varnhold: quit after %llu frames, %lf s", &frames,
                                             &seconds) != 2)
    return -1;
  return seconds;
}

TEST_F(AutoplayServerTest, EveryRunsPlayTimeIsCountedOnceAcrossQuits) {
  // The simulated clock runs many report intervals into one second of the server's clock, and
  // each run ends between two intervals.
  double played = 0, levelSeconds = 0;
  for (int levels : {2, 1}) {
    GameRun run = PlayLevels(levels);
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.levels.size(), static_cast<std::size_t>(levels)) << run.output;
    const double seconds = QuitSeconds(run.output);
    ASSERT_GT(seconds, 0) << run.output;
    played += seconds;
    for (const LevelLine& l : run.levels) levelSeconds += l.seconds;
  }
  // What the server holds, what is still on its way and what the last run kept for the next.
  std::int64_t counted = 0;
  std::set<std::string> held;
  for (const SessionRecord& r : store_->Sessions(1)) {
    counted += r.duration;
    held.insert(r.key);
  }
  auto db = engine::storage::Database::OpenInDirectory(data());
  ASSERT_TRUE(db);
  engine::storage::KeyValueStore saved(db);
  nlohmann::json pending = nlohmann::json::parse(saved.GetString("gmSentImpressionData", "{}"));
  for (const auto& r : pending.value("impressionDataList", nlohmann::json::array()))
    if (!held.count(r["k"].get<std::string>())) counted += r["d"].get<std::int64_t>();
  counted += saved.GetInt("gmSessionDuration", 0);
  // Play is counted from the moment the game is ready, before its first level starts; each report
  // rounds to whole seconds.
  EXPECT_GE(static_cast<double>(counted), levelSeconds - 3) << "played " << played;
  EXPECT_LE(static_cast<double>(counted), played + 3) << "levels " << levelSeconds;
}

}  // namespace
}  // namespace gmserver
