// Whole installs of the game against the development server: the server runs in this process, the
// game executable plays itself headless on the simulated clock (--fast), so nothing here depends on
// how fast the machine is; the server answers in real time meanwhile.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/varnhold/autoplay.h"
#include "app/varnhold/autoplay_test_support.h"
#include <nlohmann/json.hpp>

#include "engine/storage/database.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"
#include "tools/gm-server/admin_token.h"
#include "tools/gm-server/dashboard.h"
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
    EXPECT_TRUE(LoadOrMakeAdminToken(tokenFile(), def.adminToken, error)) << error;
    def.levelTemplates = LevelTemplatesFromScene(std::string(VARNHOLD_SOURCE_DIR) + "/content/Scenes/Boot.json");
    server_ = std::make_unique<GmServer>(std::move(config), store_, def);
    EXPECT_TRUE(server_->Start(error)) << error;
    std::ofstream(dir_.path() / "gm.json") << R"({"baseUrl": "http://127.0.0.1:)" << server_->port()
                                           << R"(/tracker", "gameId": 1, "secretKeyFile": "gm-secret.key"})";
    std::ofstream(dir_.path() / "game.json") << R"({"gm": "gm.json", "dataDir": ")" << data().string() << R"("})";
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path tokenFile() const { return dir_.path() / "gm-admin.token"; }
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

// The rows of one query on a SQLite file, every column as text ("" for NULL).
std::vector<std::vector<std::string>> Rows(const std::filesystem::path& file, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  EXPECT_NE(statement, nullptr) << sql << ": " << sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

double Number(const std::vector<std::vector<std::string>>& rows) { return rows.empty() ? 0 : std::stod(rows[0][0]); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Every figure the dashboard shows, by the name the page gives it, worked out from the database's
// rows in SQL of its own.
nlohmann::json FiguresInDatabase(const std::filesystem::path& file, const std::vector<std::string>& templates) {
  nlohmann::json f;
  auto count = [&](const std::string& sql) { return Number(Rows(file, sql)); };
  f["players.total"] = count("SELECT COUNT(*) FROM players");
  const std::string level = "step_name GLOB 'L[0-9]*' AND step_name NOT GLOB 'L*[^0-9]*'";
  f["levels.played"] = count("SELECT COALESCE(SUM(step_count), 0) FROM progress WHERE " + level);
  f["levels.won"] = count("SELECT COALESCE(SUM(step_count), 0) FROM progress WHERE status = 1 AND " + level);
  f["sessions.count"] = count("SELECT (SELECT COUNT(*) FROM sessions) + (SELECT COUNT(*) FROM legacy_sessions)");
  f["sessions.seconds"] =
      count("SELECT (SELECT COALESCE(SUM(duration), 0) FROM sessions) + (SELECT COALESCE(SUM(duration), 0) FROM "
            "legacy_sessions)");
  f["counts.payments"] = count("SELECT COUNT(*) FROM payments");
  f["counts.subscriptions"] = count("SELECT COUNT(*) FROM payments WHERE is_subscription = 1");
  f["counts.pushTokens"] = count("SELECT COUNT(*) FROM push_tokens");
  f["counts.advertiserIds"] = count("SELECT COUNT(*) FROM advertiser_ids");
  f["rejected.total"] = count("SELECT COUNT(*) FROM rejected_requests");
  f["quality.reports"] = count("SELECT COUNT(*) FROM performance");
  // The page lists the last seven days that had new players.
  auto days = Rows(file, "SELECT date(created_ms / 1000, 'unixepoch'), COUNT(*) FROM players GROUP BY 1 ORDER BY 1");
  for (std::size_t i = days.size() > 7 ? days.size() - 7 : 0; i < days.size(); ++i)
    f["newPerDay." + days[i][0]] = std::stod(days[i][1]);
  // A player reached the level after the highest one won, or the highest one played.
  int highest = 1;
  std::vector<int> reached;
  for (const auto& r : Rows(file, "SELECT MAX(1, COALESCE(MAX(CAST(substr(g.step_name, 2) AS INTEGER) + "
                                  "(g.status = 1)), 1)) FROM players p LEFT JOIN progress g ON g.player_id = p.id AND " +
                                      level + " GROUP BY p.id")) {
    reached.push_back(std::stoi(r[0]));
    highest = std::max(highest, reached.back());
  }
  for (int n = 1; n <= highest; ++n)
    f["funnel.L" + std::to_string(n)] = std::count_if(reached.begin(), reached.end(), [&](int r) { return r >= n; });
  struct Template {
    double attempts = 0, wins = 0;
    std::vector<double> winSeconds;
  };
  std::map<std::string, Template> byTemplate;
  for (const auto& r : Rows(file, "SELECT CAST(substr(step_name, 2) AS INTEGER), status, step_count, step_duration "
                                  "FROM progress WHERE " + level)) {
    const int n = std::stoi(r[0]);
    Template& t = byTemplate[templates.at(static_cast<std::size_t>(n - 1) % templates.size())];
    t.attempts += std::stod(r[2]);
    if (r[1] == "1") {
      t.wins += std::stod(r[2]);
      t.winSeconds.push_back(std::stod(r[3]) / std::stod(r[2]));
    }
  }
  for (const auto& [name, t] : byTemplate) {
    f["template." + name + ".attempts"] = t.attempts;
    f["template." + name + ".wins"] = t.wins;
    f["template." + name + ".successRate"] = t.wins / t.attempts;
    f["template." + name + ".medianSeconds"] = Median(t.winSeconds);
  }
  const std::pair<const char*, int> buckets[] = {{"< 10 s", 0},    {"10-30 s", 10},    {"30-60 s", 30},
                                                 {"1-2 min", 60},  {"2-5 min", 120},   {"5-10 min", 300},
                                                 {"10-30 min", 600}, {"30 min +", 1800}};
  for (std::size_t b = 0; b < std::size(buckets); ++b) {
    const std::string to = b + 1 < std::size(buckets) ? " AND duration < " + std::to_string(buckets[b + 1].second) : "";
    const std::string where = " WHERE duration >= " + std::to_string(buckets[b].second) + to;
    f[std::string("sessions.") + buckets[b].first] =
        count("SELECT (SELECT COUNT(*) FROM sessions" + where + ") + (SELECT COUNT(*) FROM legacy_sessions" + where + ")");
  }
  std::map<std::string, double> ads;
  const auto legacy = Rows(file, "SELECT COALESCE(SUM(banner), 0), COALESCE(SUM(interstitial), 0), "
                                 "COALESCE(SUM(rewarded), 0) FROM legacy_sessions")[0];
  const char* legacyFormats[] = {"Banner", "Interstitial", "RewardedVideo"};
  for (int i = 0; i < 3; ++i)
    if (std::stod(legacy[i]) > 0) ads[legacyFormats[i]] += std::stod(legacy[i]);
  for (const auto& r : Rows(file, "SELECT impression_data FROM sessions")) {
    const nlohmann::json data = nlohmann::json::parse(r[0], nullptr, false);
    if (!data.is_object() || !data.contains("impressionDataList") || !data["impressionDataList"].is_array()) continue;
    for (const auto& item : data["impressionDataList"]) {
      if (!item.contains("c") || !item["c"].is_number_integer() || item["c"].get<int>() <= 0) continue;
      const std::string format = item.contains("f") && item["f"].is_string() ? item["f"].get<std::string>() : "";
      ads[format.empty() ? "unnamed" : format] += item["c"].get<int>();
    }
  }
  for (const auto& [format, n] : ads) f["ads." + format] = n;
  for (const auto& r : Rows(file, "SELECT quality_setting, COUNT(*) FROM performance GROUP BY 1"))
    f["quality.Q" + r[0]] = std::stod(r[1]);
  for (const auto& r : Rows(file, "SELECT ab_test_id, ab_test_group, COUNT(*) FROM ab_tests GROUP BY 1, 2"))
    f["ab." + r[0] + "." + r[1]] = std::stod(r[2]);
  return f;
}

// The output and exit status of a shell command.
std::pair<int, std::string> RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {-1, "cannot start: " + command};
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST_F(AutoplayServerTest, FiveLevelsShowOnTheDashboardInChromiumAsTheDatabaseHoldsThem) {
  const std::filesystem::path checker = std::filesystem::path(VARNHOLD_SOURCE_DIR) / "tools/gm-server/browser-test";
  ASSERT_TRUE(std::filesystem::exists(checker / "node_modules/playwright-core"))
      << "playwright-core is not installed beside " << checker << ": run scripts/install-deps.sh --test";
  GameRun run = PlayLevels(5);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 5u) << run.output;
  // What this game never sends, sent as a client would, so that every part of the page has figures;
  // and a request with a wrong key, which the server refuses.
  httplib::Client client("127.0.0.1", server_->port());
  auto send = [&](const std::string& endpoint, httplib::Params fields, const std::string& key = "autoplay-key") {
    fields.emplace("clientApiVersion", "1.2");
    fields.emplace("gameId", "1");
    fields.emplace("secretKey", key);
    httplib::Result r = client.Post("/tracker/" + endpoint, fields);
    ASSERT_TRUE(r && r->status == 200) << endpoint;
    EXPECT_EQ(nlohmann::json::parse(r->body)["ServerReturnCode"], key == "autoplay-key" ? 0 : 4) << endpoint;
  };
  send("payment", {{"playerId", "1"}, {"isSubscription", "1"}, {"receipt", "r-1"}, {"price", "2.99"},
                   {"currency", "EUR"}, {"userInitiated", "1"}});
  send("payment", {{"playerId", "1"}, {"isSubscription", "0"}, {"receipt", "r-2"}, {"userInitiated", "0"}});
  send("updatePlayerPushAttributes", {{"playerId", "1"}, {"pushToken", "push-1"}});
  send("updatePlayerAbTestAttributes", {{"playerId", "1"}, {"abTestId", "2"}, {"abTestGroup", "1"}});
  send("updateSession", {{"playerId", "1"}, {"duration", "95"}, {"rewardedWatched", "2"},
                         {"interstitialWatched", "3"}, {"bannerWatched", "1"}});
  send("performance", {{"deviceModel", "Desktop"}, {"deviceOs", "Linux"}, {"qualitySetting", "7"},
                       {"initialFps", "41"}, {"finalFps", "58"}});
  send("initialize", {{"deviceId", "x"}}, "wrong-key");

  const std::vector<std::string> templates =
      LevelTemplatesFromScene(std::string(VARNHOLD_SOURCE_DIR) + "/content/Scenes/Boot.json");
  ASSERT_FALSE(templates.empty());
  const nlohmann::json expected = FiguresInDatabase(dir_.path() / "server.sqlite", templates);
  EXPECT_EQ(expected["levels.played"], 5) << "five levels were played";
  const std::filesystem::path out = std::filesystem::path(GM_SERVER_TEST_OUTPUT_DIR);
  std::filesystem::create_directories(out);
  std::ofstream(out / "expected-figures.json") << expected.dump(1) << "\n";
  std::filesystem::remove(out / "dashboard.png");
  const auto [status, output] =
      RunCommand("node '" + (checker / "dashboard_check.mjs").string() + "' --url http://127.0.0.1:" +
          std::to_string(server_->port()) + " --token-file '" + tokenFile().string() + "' --expect '" +
          (out / "expected-figures.json").string() + "' --out '" + out.string() + "'");
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("dashboard check: "), std::string::npos) << output;
  EXPECT_GT(std::filesystem::exists(out / "dashboard.png") ? std::filesystem::file_size(out / "dashboard.png") : 0,
            20000u)
      << "the screenshot is kept in " << out;
}

// The autoplay claims about every second level through the needle and watches the sponsored card
// to its end: those levels' lines carry the multiplied coins, and each video is one impression of
// the "Local" network that reaches the server inside a session record (or waits in the saves for
// the next report when the run quit first).
TEST_F(AutoplayServerTest, VideosWatchedThroughTheNeedlePayMoreAndReachTheServerAsImpressions) {
  const std::uint32_t seed = 5;  // the seed PlayLevels runs with
  GameRun run = PlayLevels(4);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 4u) << run.output;
  int watched = 0;
  for (const LevelLine& l : run.levels) {
    // Rewards are 100 to 199 coins; the needle's zones multiply by 2 or more. A video is ready a
    // few seconds after the start and after each one closed, long before the next panel opens.
    const bool needle = varnhold::ClaimsThroughTheNeedle(seed, l.playerLevel);
    if (needle) {
      ++watched;
      EXPECT_GE(l.coins, 200) << "level " << l.playerLevel << " claimed through the needle: " << run.output;
    } else {
      EXPECT_LE(l.coins, 199) << "level " << l.playerLevel << " claimed plainly: " << run.output;
    }
  }
  ASSERT_GT(watched, 0) << "the seed picks at least one level for the needle";

  // Impressions on the server, in reports on their way, and not yet put into a report.
  int onServer = 0, total = 0;
  auto count = [](const std::string& raw) {
    int n = 0;
    if (raw.empty() || raw == "{}") return n;
    nlohmann::json j = nlohmann::json::parse(raw);
    for (const auto& i : j.value("impressionDataList", nlohmann::json::array())) {
      EXPECT_EQ(i["g"], "RewardedVideo");
      EXPECT_EQ(i["n"], "Local");
      EXPECT_EQ(i["f"], "RewardedVideo");
      EXPECT_EQ(i["r"].get<double>(), 0.0);
      n += i["c"].get<int>();
    }
    return n;
  };
  std::set<std::string> held;
  for (const SessionRecord& r : store_->Sessions(1)) {
    onServer += count(r.impressionData);
    held.insert(r.key);
  }
  total = onServer;
  auto db = engine::storage::Database::OpenInDirectory(data());
  ASSERT_TRUE(db);
  engine::storage::KeyValueStore saved(db);
  nlohmann::json pending = nlohmann::json::parse(saved.GetString("gmSentImpressionData", "{}"));
  for (const auto& r : pending.value("impressionDataList", nlohmann::json::array()))
    if (!held.count(r["k"].get<std::string>())) total += count(r["i"].get<std::string>());
  total += count(saved.GetString("gmRawImpressionData", "{}"));
  EXPECT_EQ(total, watched) << "one impression per video";
  EXPECT_GT(onServer, 0) << "the server holds the impressions of the reports sent during the run";
}

}  // namespace
}  // namespace gmserver
