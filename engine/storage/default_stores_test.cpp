/*
 * Checks that the default stores follow the current database, open the chosen folder only on first
 * use, and save held values once a blocked folder can be made. The state under test lasts for the
 * whole process, so the fixture resets it after each test.
 */
#include "engine/storage/default_stores.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

class DefaultStoresTest : public ::testing::Test {
 protected:
  // The body runs before the member below is destroyed, so the defaults let go of their database
  // before the temporary folder object ends.
  ~DefaultStoresTest() override {
    DefaultStores::Use(nullptr);
    DefaultStores::SetDataDirectory({});
  }
  testing::TempDir temp;
};

TEST_F(DefaultStoresTest, BothDefaultsUseTheReplacementDatabase) {
  auto db = Database::OpenInDirectory(temp.path());
  DefaultStores::Use(db);
  KeyValueStore::Default().SetString("gmDeviceId", "device-1");
  ObscuredStore::Default().SetInt("CurrencyAmount", 7);
  EXPECT_EQ(KeyValueStore(db).GetString("gmDeviceId"), "device-1");
  EXPECT_EQ(ObscuredStore(db).GetInt("CurrencyAmount"), 7);

  testing::TempDir other;
  DefaultStores::Use(Database::OpenInDirectory(other.path()));
  EXPECT_FALSE(KeyValueStore::Default().HasKey("gmDeviceId")) << "the same reference follows the swap";
}

TEST_F(DefaultStoresTest, OpensLazilyInTheChosenDataDirectory) {
  const auto dir = temp.path() / "from-option";
  DefaultStores::SetDataDirectory(dir);
  EXPECT_FALSE(std::filesystem::exists(dir)) << "nothing is touched before first use";
  KeyValueStore::Default().SetInt("attOverlayTotalShowCountKey", 3);
  EXPECT_TRUE(DefaultStores::Current()->IsDurable());
  EXPECT_EQ(DefaultStores::Current()->File(), dir / Database::kFileName);
  // A separate database object reads the row, which shows that it reached the file and not just
  // the default's memory.
  EXPECT_EQ(KeyValueStore(Database::OpenInDirectory(dir)).GetInt("attOverlayTotalShowCountKey"), 3);
}

TEST_F(DefaultStoresTest, DataDirectoryThatCannotBeMadeIsTriedAgainAtEachWrite) {
  const auto blocker = temp.path() / "blocker";
  std::ofstream(blocker) << "a file where a folder should be";
  // The path leads through a regular file, so the folder cannot be created until that file is
  // removed.
  const auto dir = blocker / "data";
  DefaultStores::SetDataDirectory(dir);
  LogCapture capture;
  EXPECT_FALSE(KeyValueStore::Default().SetInt("PlayerLevel", 4));
  EXPECT_EQ(KeyValueStore::Default().GetInt("PlayerLevel"), 4);
  EXPECT_FALSE(KeyValueStore::Default().IsDurable());
  std::filesystem::remove(blocker);
  // This one write has to create the folder, open the file and save the held "PlayerLevel" too.
  EXPECT_TRUE(KeyValueStore::Default().SetInt("CurrencyAmount", 120));
  EXPECT_TRUE(KeyValueStore::Default().IsDurable());
  KeyValueStore fresh(Database::OpenInDirectory(dir));
  EXPECT_EQ(fresh.GetInt("PlayerLevel"), 4);
  EXPECT_EQ(fresh.GetInt("CurrencyAmount"), 120);
}

}  // namespace
}  // namespace engine::storage
