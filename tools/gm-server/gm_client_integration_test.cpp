// The game client against the development server over loopback: real sockets and the real HTTP
// client, with the world's clock stepped by hand (the server answers in real time meanwhile).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/datetime/utc_clock.h"
#include "engine/platform/device.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/test_temp_dir.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/gm/kel_gm_player_progress.h"
#include "sdk/gm/kel_gm_session_reporting.h"
#include "sdk/gm/remote_settings.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/internet_connection_controller.h"
#include "tools/gm-server/gm_server.h"

namespace gmserver {

// Found by argument lookup, so must sit beside ProgressStep's namespace, not in the unnamed one.
void PrintTo(const ProgressStep& s, std::ostream* out) {
  *out << s.stepName << " x" << s.stepCount << " " << s.stepDuration << "s st" << s.status;
}

namespace {

using KelvoGM::KelGm;
constexpr const char* kKey = "integration-key";

class GmClientIntegrationTest : public ::testing::Test {
 protected:
  GmClientIntegrationTest() {
    KelvoLog::KelLog::IsDebugModeOn = true;
    std::filesystem::create_directories(dir_.path() / "client");
    std::ofstream(dir_.path() / "key") << kKey;
    ::chmod((dir_.path() / "key").c_str(), 0600);
    std::ofstream(dir_.path() / "gm.json") << R"({"games": [{"gameId": 5, "secretKeyFile": "key",
        "gameSettings": {"trackProgress": true}, "settings": {"idfaAuthorizationInterval": 4}}]})";
    StartServer();
  }
  ~GmClientIntegrationTest() override {
    world_.reset();
    server_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    KelvoLog::KelLog::IsDebugModeOn = false;
  }
  void StartServer(int port = 0) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(LoadServerConfig(dir_.path() / "gm.json", "", config, error)) << error;
    auto store = std::make_shared<ServerStore>(dir_.path() / "server.sqlite");
    GmServerDef def;
    def.port = port;
    def.logRequests = false;
    server_ = std::make_unique<GmServer>(std::move(config), store, def);
    ASSERT_TRUE(server_->Start(error)) << error;
    port_ = server_->port();
  }
  // A run of the game: a fresh world on the install's store, the client started.
  void StartGame(const std::string& key = kKey, bool online = true) {
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir_.path() / "client"));
    world_ = std::make_unique<engine::World>();
    SetOnline(online);
    KelGm::Create(KelvoGM::KelGmGameSettings(std::string(), false, false, false));
    KelGm::RemoteSettings();
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("http://127.0.0.1:" + std::to_string(port_) + "/tracker");
    config_ = std::make_shared<KelvoGM::KelGmConfig>(5, key);
    KelGm::Initialize(config_);
  }
  void SetOnline(bool online) {
    world_->GetService<engine::DeviceFacts>().SetReachabilityOverride(
        online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable);
  }
  // The game becomes ready (remote settings in), as the controller tells the client.
  void ClientReady() {
    KelvoGM::KelGmControllerEvents& e = KelGm::ControllerEvents();
    e.isInitialized = true;
    e.Initialized.Raise();
  }
  // Steps 0.1 s frames (sleeping a little for the server) until `done` or `seconds` of world time.
  bool RunUntil(const std::function<bool()>& done, double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      if (done()) return true;
      world_->Step(0.1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  engine::storage::testing::TempDir dir_;
  engine::LogCapture log_;
  std::unique_ptr<GmServer> server_;
  int port_ = 0;
  std::unique_ptr<engine::World> world_;
  std::shared_ptr<KelvoGM::KelGmConfig> config_;
};

TEST_F(GmClientIntegrationTest, ASecondRunOfTheSameInstallIsTheSamePlayer) {
  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  const std::int64_t first = KelGm::PlayerId();
  EXPECT_TRUE(config_->IsFirstSession);
  EXPECT_TRUE(KelGm::GameSettings().TrackProgress());
  ASSERT_TRUE(RunUntil([] { return KelGm::RemoteSettings().IsInitialized; }, 2));
  EXPECT_EQ(KelGm::RemoteSettings().GetInt("idfaAuthorizationInterval", 0), 4);

  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  EXPECT_EQ(KelGm::PlayerId(), first);
  EXPECT_FALSE(config_->IsFirstSession);
  EXPECT_EQ(server_->store().RowCount("players"), 1);
}

TEST_F(GmClientIntegrationTest, AHandshakeThatFailsTwiceSucceedsOnTheThirdTry) {
  server_->InjectFault("initialize", FaultMode::Close, 1);
  server_->InjectFault("initialize", FaultMode::Http500, 1);
  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 40));
  EXPECT_EQ(server_->RequestCount("initialize"), 3);
  EXPECT_TRUE(log_.Contains("Initialization FAILED!"));
}

TEST_F(GmClientIntegrationTest, ProgressSentWhileTheServerIsDownArrivesOnceWhenItReturns) {
  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  const std::int64_t player = KelGm::PlayerId();
  auto& progress = *KelGm::PlayerProgress();
  // GameStart goes out with the first level start.
  progress.StartProgress(1);
  ASSERT_TRUE(RunUntil([&] { return server_->RequestCount("updatePlayerProgress") == 1; }, 5));
  RunUntil([] { return false; }, 0.5);

  const int port = port_;
  server_.reset();  // down
  world_->RunFor(3, 0.1);
  progress.StopProgress(1, 0);
  progress.StartProgress(1);
  world_->RunFor(4, 0.1);
  progress.StopProgress(1, 1);
  RunUntil([] { return false; }, 25);  // a few retries against a closed port

  StartServer(port);  // back, same database
  ASSERT_TRUE(RunUntil([&] {
    for (const ProgressStep& s : server_->store().Progress(player))
      if (s.stepName == "L001" && s.status == 1) return true;
    return false;
  }, 30));
  RunUntil([] { return false; }, 25);  // nothing more should come
  // Each step exactly once; the failed attempt's length depends on how fast the first send went.
  const std::vector<ProgressStep> got = server_->store().Progress(player);
  ASSERT_EQ(got.size(), 3u);
  // GameStart lasts as long as the handshake took in world time: under load, a second or two.
  EXPECT_EQ(got[0].stepName, "GameStart");
  EXPECT_EQ(got[0].stepCount, 1);
  EXPECT_EQ(got[0].status, 1);
  EXPECT_LE(got[0].stepDuration, 2);
  EXPECT_EQ(got[1].stepName, "L001");
  EXPECT_EQ(got[1].stepCount, 1);
  EXPECT_EQ(got[1].status, 0);
  EXPECT_GE(got[1].stepDuration, 3);
  EXPECT_LE(got[1].stepDuration, 5);
  EXPECT_EQ(got[2], (ProgressStep{"L001", 1, 4, 1}));
  EXPECT_FALSE(engine::storage::KeyValueStore::Default().HasKey(KelvoGM::KelGmPlayerProgress::PlayerProgressKey));
}

TEST_F(GmClientIntegrationTest, AHundredLevelsPlayedOfflineReachTheServerOnceEach) {
  // With the default bounds the queue goes out in a few requests; with the bound on steps lifted
  // it is one request over the server's form limit, if that limit is still in force, which the
  // client must halve until it fits.
  struct Case {
    const char* what;
    KelvoGM::ProgressBatchLimits limits;
  };
  const Case cases[] = {
      {"default bounds", {}},
      {"the whole queue in one request", {.maxSteps = 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.reset();
    server_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    for (const char* part : {"client", "server.sqlite"}) std::filesystem::remove_all(dir_.path() / part);
    std::filesystem::create_directories(dir_.path() / "client");
    StartServer();
    StartGame(kKey, false);
    KelGm::PlayerProgress()->SetBatchLimits(c.limits);
    world_->RunFor(2, 0.1);
    std::vector<ProgressStep> played{{"GameStart", 1, 2, 1}};
    for (int level = 1; level <= 100; ++level) {
      KelGm::PlayerProgress()->StartProgress();
      world_->RunFor(1, 0.1);
      KelGm::PlayerProgress()->StopProgress(1);
      char name[16];  // room for "L" and any int
      std::snprintf(name, sizeof name, "L%03d", level);
      played.push_back({name, 1, 1, 1});
    }
    EXPECT_FALSE(KelGm::IsInitialized());

    StartGame(kKey, false);  // the game is closed and opened again, still offline
    KelGm::PlayerProgress()->SetBatchLimits(c.limits);
    world_->RunFor(1, 0.1);
    SetOnline(true);
    ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 15));
    const std::int64_t player = KelGm::PlayerId();
    ASSERT_TRUE(RunUntil([&] { return server_->store().Progress(player).size() == played.size(); }, 30));
    RunUntil([] { return false; }, 12);  // nothing more should come, a retry included

    std::vector<ProgressStep> got = server_->store().Progress(player);
    std::vector<ProgressStep> expected = played;
    std::sort(expected.begin(), expected.end(),
              [](const ProgressStep& a, const ProgressStep& b) { return a.stepName < b.stepName; });
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(engine::storage::KeyValueStore::Default().HasKey(KelvoGM::KelGmPlayerProgress::PlayerProgressKey));
  }
}

TEST_F(GmClientIntegrationTest, ASessionReportSurvivesARestartWhileTheServerIsDownAndCountsOnce) {
  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  ClientReady();
  const std::int64_t player = KelGm::PlayerId();
  const int port = port_;
  server_.reset();  // down
  world_->RunFor(12, 0.1);
  KelGm::ControllerEvents().PauseStateChanged.Raise(true);
  RunUntil([] { return false; }, 1);
  auto& first = *KelGm::SessionReporting();
  ASSERT_NE(first.SentSessionDataText(), "{}") << "the pause report is pending";

  StartGame();  // the player comes back while the server is still away
  RunUntil([] { return false; }, 3);
  EXPECT_FALSE(KelGm::IsInitialized());
  StartServer(port);
  ASSERT_TRUE(RunUntil([&] { return server_->store().SessionCount(player, true) == 1; }, 30));
  RunUntil([] { return false; }, 12);  // nothing more should come
  const std::vector<SessionRecord> got = server_->store().Sessions(player);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].duration, 12);
  EXPECT_TRUE(got[0].confirmed);
  EXPECT_EQ(got[0].impressionData, "{}");
  EXPECT_EQ(server_->RequestCount("updateSessionData"), 1);
  EXPECT_EQ(KelGm::SessionReporting()->SentSessionDataText(), "{}");
  EXPECT_EQ(KelGm::SessionReporting()->UpdatedSessionDataKeyString(), "");
}

TEST_F(GmClientIntegrationTest, FiveReportsInOneServerSecondAreStoredAsFive) {
  StartGame();
  // The device clock stands still: every report falls in the server second of the handshake.
  world_->GetService<engine::UtcClock>().Set(engine::DateTime::FromUnixTimeSeconds(1'800'000'000));
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  ClientReady();
  const std::int64_t player = KelGm::PlayerId();
  auto& reporter = *KelGm::SessionReporting();
  for (int report = 1; report <= 5; ++report) {
    world_->GetService<engine::UtcClock>().Set(engine::DateTime::FromUnixTimeSeconds(1'800'000'000));
    world_->RunFor(2, 0.1);
    KelGm::ControllerEvents().PauseStateChanged.Raise(true);
    // Accepted and confirmed before the next one is made.
    ASSERT_TRUE(RunUntil([&] { return server_->store().SessionCount(player, true) >= report; }, 10)) << report;
    ASSERT_TRUE(RunUntil([&] { return reporter.UpdatedSessionDataKeyString().empty(); }, 10)) << report;
    KelGm::ControllerEvents().PauseStateChanged.Raise(false);
  }
  const std::vector<SessionRecord> got = server_->store().Sessions(player);
  ASSERT_EQ(got.size(), 5u);
  for (const SessionRecord& r : got) EXPECT_EQ(r.duration, 2) << r.key;
}

TEST_F(GmClientIntegrationTest, PlayTimeBeforeAQuitIsHeldOnceAfterTheNextStart) {
  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  ClientReady();
  const std::int64_t player = KelGm::PlayerId();
  RunUntil([] { return false; }, 45);  // the interval reports 30 s on the way
  KelGm::ControllerEvents().ApplicationQuit.Raise();

  StartGame();
  ASSERT_TRUE(RunUntil([] { return KelGm::IsInitialized(); }, 10));
  ClientReady();
  auto total = [&] {
    std::int64_t seconds = 0;
    for (const SessionRecord& r : server_->store().Sessions(player)) seconds += r.duration;
    return seconds;
  };
  ASSERT_TRUE(RunUntil([&] { return total() >= 45; }, 10)) << total();
  RunUntil([] { return false; }, 12);  // nothing more should come
  const std::vector<SessionRecord> got = server_->store().Sessions(player);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].duration, 30);
  EXPECT_EQ(got[1].duration, 15);
  EXPECT_TRUE(got[1].confirmed);
}

TEST_F(GmClientIntegrationTest, AWrongSecretKeyNeverInitializesAndIsNeverLogged) {
  StartGame("not-the-key");
  RunUntil([] { return false; }, 25);
  EXPECT_FALSE(KelGm::IsInitialized());
  EXPECT_GE(server_->RequestCount("initialize"), 2);  // retried
  EXPECT_TRUE(log_.Contains("Server Error! ServerReturnCode: 4"));
  for (const auto& line : log_.lines()) EXPECT_EQ(line.text.find("not-the-key"), std::string::npos) << line.text;
  // Offline settings are still there for the game.
  EXPECT_TRUE(KelGm::RemoteSettings().IsInitialized);
}

}  // namespace
}  // namespace gmserver
