// Whole installs of the game against the development server: the server runs in this process, the
// game executable plays itself headless on the simulated clock (--fast), so nothing here depends on
// how fast the machine is; the server answers in real time meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/storage/database.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"
#include "tools/gm-server/gm_server.h"

namespace gmserver {
namespace {

struct GameRun {
  int status = -1;
  std::string output;
  std::vector<std::string> levels;  // the level lines, in order
};

const std::regex kLevelLine(R"(^level (\d+) \| template (\S+) \| (success|failure) \| coins (\d+) \| (\d+\.\d) s$)");

// The game executable headless and fast, with the boot scene (the real level cycle).
GameRun Play(const std::string& args, const std::string& env = "") {
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u VARNHOLD_GM_URL " + env + " '" + VARNHOLD_EXECUTABLE +
                    "' --headless --fast " + args + " 2>&1";
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 1024> buf;
  while (std::fgets(buf.data(), buf.size(), p)) {
    std::string line = buf.data();
    r.output += line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (std::regex_match(line, kLevelLine)) r.levels.push_back(line);
  }
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

int Field(const std::string& line, int index) {
  std::smatch m;
  if (!std::regex_match(line, m, kLevelLine)) return -1;
  return std::stoi(m[index].str());
}

class AutoplayServerTest : public ::testing::Test {
 protected:
  AutoplayServerTest() {
    std::filesystem::create_directories(data());
    std::ofstream(dir_.path() / "gm-secret.key") << "autoplay-key";
    std::filesystem::copy_file(dir_.path() / "gm-secret.key", data() / "gm-secret.key");
    ::chmod((dir_.path() / "gm-secret.key").c_str(), 0600);
    ::chmod((data() / "gm-secret.key").c_str(), 0600);
    std::ofstream(dir_.path() / "server.json")
        << R"({"games": [{"gameId": 1, "secretKeyFile": "gm-secret.key", "gameSettings": {"trackProgress": true}}]})";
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
  GameRun PlayLevels(int n) {
    // Reckless: today a level ends only by a roll-over (the road's end sequences are not built yet).
    return Play("--seed 5 --max-seconds 200 --levels " + std::to_string(n) + " --config '" +
                    (dir_.path() / "game.json").string() + "'",
                "VARNHOLD_PILOT=reckless");
  }

  engine::storage::testing::TempDir dir_;
  std::shared_ptr<ServerStore> store_;
  std::unique_ptr<GmServer> server_;
};

TEST_F(AutoplayServerTest, ThreeLevelsReachTheServerAndTheStoreAndTheNextRunGoesOn) {
  GameRun first = PlayLevels(3);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(first.levels.size(), 3u) << first.output;
  int level = 1, coins = 0;
  for (const std::string& line : first.levels) {
    EXPECT_EQ(Field(line, 1), level) << line;
    coins += Field(line, 4);
    if (line.find("| success |") != std::string::npos) ++level;
  }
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
  EXPECT_EQ(Field(second.levels[0], 1), level) << "the second run goes on where the first stopped";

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
  for (const std::string& line : first.levels) {
    char name[16];
    std::snprintf(name, sizeof name, "L%03d", Field(line, 1));
    int status = line.find("| success |") != std::string::npos ? 1 : 0;
    EXPECT_TRUE(has(name, status)) << name << " status " << status;
  }
}

}  // namespace
}  // namespace gmserver
