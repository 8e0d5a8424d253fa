#pragma once
// A world for the backend client's unit tests: a store on a temporary folder (reopened to play a
// restart), the recording HTTP fake, a connected network, captured log lines and the library's
// debug output on.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/net/fake_http_transport.h"
#include "engine/platform/device.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/test_temp_dir.h"
#include "sdk/gm/kel_gm.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/net/internet_connection_controller.h"

namespace KelvoGM::testing {

class GmTest : public ::testing::Test {
 protected:
  GmTest() {
    KelvoLog::KelLog::IsDebugModeOn = true;
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir_.path()));
    NewWorld();
  }
  ~GmTest() override {
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    KelvoLog::KelLog::IsDebugModeOn = false;
  }
  // Ends the running world (the client with it) and starts a fresh one on the same store: a
  // restart of the game.
  void NewWorld(bool online = true) {
    http_ = nullptr;
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir_.path()));
    world_ = std::make_unique<engine::World>();
    SetOnline(online);
    http_ = &engine::net::FakeHttpTransport::Install(*world_);
  }
  void SetOnline(bool online) {
    world_->GetService<engine::DeviceFacts>().SetReachabilityOverride(
        online ? engine::NetworkReachability::ReachableViaLocalAreaNetwork : engine::NetworkReachability::NotReachable);
  }
  engine::World& world() { return *world_; }
  engine::net::FakeHttpTransport& http() { return *http_; }
  engine::storage::KeyValueStore& store() { return engine::storage::KeyValueStore::Default(); }
  // The value of a form field of call `i`, or nullopt.
  std::optional<std::string> FieldOf(std::size_t i, const std::string& name) {
    for (const auto& f : http().calls().at(i).form.fields())
      if (f.name == name) return f.value;
    return std::nullopt;
  }
  std::vector<std::string> FieldNames(std::size_t i) {
    std::vector<std::string> out;
    for (const auto& f : http().calls().at(i).form.fields()) out.push_back(f.name);
    return out;
  }

  engine::storage::testing::TempDir dir_;
  engine::LogCapture log_;
  std::unique_ptr<engine::World> world_;
  engine::net::FakeHttpTransport* http_ = nullptr;
};

// The client started as most tests of its parts need it: plain game settings, the test tracker,
// game 7, frames of 0.1 s.
class GmClientTest : public GmTest {
 protected:
  // Makes the client and starts it (the handshake goes out on the next frame); returns its
  // configuration, for what the platform delivers later.
  std::shared_ptr<KelGmConfig> InitializeClient() {
    KelGm::Create(KelGmGameSettings(std::string(), false, false, false));
    KelvoUtils::InternetConnectionController::Initialize();
    KelGm::SetKelGmTrackerUrl("https://gm.test/tracker");
    auto config = std::make_shared<KelGmConfig>(7, "key");
    KelGm::Initialize(config);
    return config;
  }
  // Answers the handshake (call 0) with `answer`, then reports the client ready as its controller
  // does once the remote settings are in.
  void CompleteHandshake(const std::string& answer) {
    http().Answer(0, 200, answer);
    Run(0.1);
    ASSERT_TRUE(KelGm::IsInitialized());
    KelGmControllerEvents& e = KelGm::ControllerEvents();
    e.isInitialized = true;
    e.Initialized.Raise();
  }
  void Run(double seconds) { world().RunFor(seconds, 0.1); }
  // Indexes of the calls made so far to `endpoint` (the last part of the address).
  std::vector<std::size_t> Calls(const std::string& endpoint) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < http().calls().size(); ++i)
      if (http().calls()[i].url.ends_with("/" + endpoint)) out.push_back(i);
    return out;
  }
};

}  // namespace KelvoGM::testing
