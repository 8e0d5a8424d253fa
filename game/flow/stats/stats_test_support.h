#pragma once
// A world on a store in a temporary folder, reopened to play a restart of the game, with the
// library's log on and its lines captured.

#include <gtest/gtest.h>

#include <memory>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"
#include "sdk/support/log/kel_log.h"

namespace Orvanta::Plugins::OrvStats::testing {

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() {
    KelvoLog::KelLog::IsDebugModeOn = true;
    Restart();
  }
  ~StoreTest() override {
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    KelvoLog::KelLog::IsDebugModeOn = false;
  }
  // Ends the world without any pause or quit (a killed process) and starts a fresh one on the
  // same folder.
  void Restart() {
    world_.reset();
    engine::storage::DefaultStores::Use(nullptr);
    engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(dir_.path()));
    world_ = std::make_unique<engine::World>();
  }
  engine::World& world() { return *world_; }
  engine::storage::ObscuredStore& store() { return engine::storage::ObscuredStore::Default(); }

  engine::storage::testing::TempDir dir_;
  engine::LogCapture log_;
  std::unique_ptr<engine::World> world_;
};

}  // namespace Orvanta::Plugins::OrvStats::testing
