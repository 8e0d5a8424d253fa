#include "engine/storage/default_stores.h"

#include <gtest/gtest.h>

#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

class DefaultStoresTest : public ::testing::Test {
 protected:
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
  EXPECT_TRUE(DefaultStores::Current()->IsPersistent());
  EXPECT_EQ(DefaultStores::Current()->File(), dir / Database::kFileName);
  EXPECT_EQ(KeyValueStore(Database::OpenInDirectory(dir)).GetInt("attOverlayTotalShowCountKey"), 3);
}

}  // namespace
}  // namespace engine::storage
