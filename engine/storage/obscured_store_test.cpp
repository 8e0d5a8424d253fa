/*
 * Tests the obscured store from both sides: through its getters and setters, and through raw SQL
 * that alters the sealed rows underneath it. The fixture's blob helpers read and overwrite a row's
 * bytes on the store's own connection, so a test can damage a value and later put the original
 * back. Captured log lines tell two kinds of default apart: tampering has to leave a warning,
 * while an absent key or a type mismatch has to stay silent.
 */
#include "engine/storage/obscured_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>

#include "engine/core/log.h"
#include "engine/storage/database.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

class ObscuredStoreTest : public ::testing::Test {
 protected:
  void Reopen() {
    // Both shares of the old Database go before the file is opened again, so later reads cannot be
    // answered from its memory.
    store.reset();
    db.reset();
    db = Database::OpenInDirectory(temp.path());
    store = std::make_unique<ObscuredStore>(db);
  }

  // Runs raw SQL on the same connection, as someone editing the file would.
  void Exec(const std::string& sql) {
    auto lock = db->Lock();
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db->Handle(), sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }

  std::string StoredBlob(const std::string& key) {
    auto lock = db->Lock();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->Handle(), "SELECT value FROM obscured WHERE key = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    std::string blob;
    if (sqlite3_step(s) == SQLITE_ROW) {
      blob.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    }
    // This statement was prepared outside Database, so it is finalized by hand; left open, it
    // would hold up closing the connection.
    sqlite3_finalize(s);
    return blob;
  }

  // Swaps the sealed bytes and leaves the type column as it is. The key must already exist: an
  // UPDATE that matches no row also ends in SQLITE_DONE.
  void ReplaceBlob(const std::string& key, const std::string& blob) {
    auto lock = db->Lock();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db->Handle(), "UPDATE obscured SET value = ?2 WHERE key = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }

  testing::TempDir temp;
  std::shared_ptr<Database> db = Database::OpenInDirectory(temp.path());
  std::unique_ptr<ObscuredStore> store = std::make_unique<ObscuredStore>(db);
};

TEST_F(ObscuredStoreTest, EveryTypeRoundTripsAcrossARestart) {
  const std::int64_t ticks = 638'400'000'000'000'000;  // a date as 100 ns ticks: needs all 64 bits
  store->SetInt("CurrencyAmount", std::numeric_limits<int>::min());
  store->SetFloat("Ratio", -0.125f);
  store->SetString("Bricks", R"([1,2,3])");
  store->SetString("Empty", "");
  store->SetBool("Vibration", true);
  store->SetBool("FirstLevelCompleted", false);
  store->SetLong("LastSeen", ticks);
  store->SetLong("Negative", std::numeric_limits<std::int64_t>::min());
  Reopen();
  EXPECT_EQ(store->GetInt("CurrencyAmount", 1), std::numeric_limits<int>::min());
  EXPECT_EQ(store->GetFloat("Ratio"), -0.125f);
  EXPECT_EQ(store->GetString("Bricks"), "[1,2,3]");
  EXPECT_EQ(store->GetString("Empty", "d"), "");
  EXPECT_TRUE(store->GetBool("Vibration"));
  // The default is true here because a lost key would otherwise read as false and look like the
  // stored value.
  EXPECT_FALSE(store->GetBool("FirstLevelCompleted", true));
  EXPECT_EQ(store->GetLong("LastSeen"), ticks);
  EXPECT_EQ(store->GetLong("Negative"), std::numeric_limits<std::int64_t>::min());
}

TEST_F(ObscuredStoreTest, AbsentAndOtherTypedKeysGiveTheDefaultQuietly) {
  LogCapture capture;
  store->SetLong("long", 5);
  EXPECT_EQ(store->GetInt("long", -1), -1);
  EXPECT_FALSE(store->GetBool("long", false));
  EXPECT_EQ(store->GetString("long", "d"), "d");
  EXPECT_EQ(store->GetLong("missing"), 0);
  EXPECT_EQ(store->GetFloat("missing", 4.0f), 4.0f);
  EXPECT_TRUE(store->HasKey("long"));
  EXPECT_FALSE(store->HasKey("missing"));
  EXPECT_TRUE(capture.lines().empty()) << "a type mismatch is not tampering";
}

TEST_F(ObscuredStoreTest, ValuesAreMaskedOnDisk) {
  const std::string secret = "coins=123456789";
  store->SetString("s", secret);
  store->SetString("t", secret);
  const std::string blob = StoredBlob("s");
  EXPECT_EQ(blob.find(secret), std::string::npos);
  EXPECT_EQ(blob.find("123456789"), std::string::npos);
  // Each seal draws its own nonce, so the same text comes out as different bytes.
  EXPECT_NE(blob, StoredBlob("t")) << "equal values must not look equal on disk";
}

TEST_F(ObscuredStoreTest, AFlippedByteAnywhereReadsAsAbsent) {
  store->SetInt("CurrencyAmount", 250);
  const std::string original = StoredBlob("CurrencyAmount");
  ASSERT_FALSE(original.empty());
  // The format byte, the nonce, the masked value and the tag.
  const std::size_t positions[] = {0, 1, 12, 13, 14, original.size() - 16, original.size() - 1};
  for (std::size_t at : positions) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string tampered = original;
    // XOR with 1 changes the byte whatever it held, and by a single bit.
    tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
    ReplaceBlob("CurrencyAmount", tampered);
    LogCapture capture;
    EXPECT_EQ(store->GetInt("CurrencyAmount", -1), -1);
    EXPECT_FALSE(store->HasKey("CurrencyAmount"));
    // One warning comes from GetInt and one from HasKey, since each read repeats the check.
    EXPECT_EQ(capture.On(LogChannel::Warning).size(), 2u);
    EXPECT_TRUE(capture.Contains("CurrencyAmount"));
  }
  // The original bytes verify again, which shows that the failed reads left the install key
  // intact.
  ReplaceBlob("CurrencyAmount", original);
  EXPECT_EQ(store->GetInt("CurrencyAmount"), 250);
}

TEST_F(ObscuredStoreTest, MovedRetypedOrMangledValuesReadAsAbsent) {
  store->SetInt("CurrencyAmount", 10);
  store->SetInt("PlayerLevel", 99);
  const std::string edits[] = {
      // someone copies a bigger value from another key
      "UPDATE obscured SET value = (SELECT value FROM obscured WHERE key = 'PlayerLevel') "
      "WHERE key = 'CurrencyAmount'",
      // relabels the value as another type (5 = long)
      "UPDATE obscured SET type = 5 WHERE key = 'CurrencyAmount'",
      "UPDATE obscured SET value = x'01' WHERE key = 'CurrencyAmount'",
      "UPDATE obscured SET value = '' WHERE key = 'CurrencyAmount'",
      "UPDATE obscured SET value = 1000000 WHERE key = 'CurrencyAmount'",
  };
  // The last three edits fail before any decryption: x'01' has the right format byte but 1 byte
  // instead of at least 29, and '' and 1000000 are not blobs.
  for (const std::string& edit : edits) {
    SCOPED_TRACE(edit);
    store->SetInt("CurrencyAmount", 10);
    Exec(edit);
    LogCapture capture;
    // Which getter warns depends on the edit. After the relabelling to 5, GetInt stops quietly at
    // the type and GetLong fails the check; after the other edits it is the reverse. HasKey
    // reaches the check each time.
    EXPECT_EQ(store->GetInt("CurrencyAmount", -1), -1);
    EXPECT_EQ(store->GetLong("CurrencyAmount", -1), -1);
    EXPECT_FALSE(store->HasKey("CurrencyAmount"));
    EXPECT_FALSE(capture.On(LogChannel::Warning).empty());
  }
  EXPECT_EQ(store->GetInt("PlayerLevel"), 99);
  store->SetInt("CurrencyAmount", 11);
  EXPECT_EQ(store->GetInt("CurrencyAmount"), 11) << "a fresh write replaces a tampered value";
}

TEST_F(ObscuredStoreTest, ALostInstallKeyMakesOldValuesAbsentAndNewOnesWork) {
  store->SetInt("CurrencyAmount", 10);
  Exec("DELETE FROM install");
  LogCapture capture;
  EXPECT_FALSE(store->HasKey("CurrencyAmount"));
  EXPECT_TRUE(capture.Contains("integrity check"));
  // This write finds no install key, so it makes and stores a new one. The reopen shows that key
  // and value both reached the file.
  store->SetInt("CurrencyAmount", 20);
  Reopen();
  EXPECT_EQ(store->GetInt("CurrencyAmount"), 20);
}

TEST_F(ObscuredStoreTest, EachInstallHasItsOwnKey) {
  testing::TempDir other;
  ObscuredStore second(Database::OpenInDirectory(other.path()));
  store->SetInt("CurrencyAmount", 10);
  second.SetInt("CurrencyAmount", 10);
  // A save copied from another install does not verify here.
  const std::string theirs = [&] {
    auto otherDb = Database::OpenInDirectory(other.path());
    auto lock = otherDb->Lock();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(otherDb->Handle(), "SELECT value FROM obscured WHERE key = 'CurrencyAmount'", -1, &s, nullptr);
    std::string blob;
    if (sqlite3_step(s) == SQLITE_ROW) {
      blob.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    }
    sqlite3_finalize(s);
    return blob;
  }();
  // An empty blob would read as absent too, so without this guard the test could pass for the
  // wrong reason.
  ASSERT_FALSE(theirs.empty());
  ReplaceBlob("CurrencyAmount", theirs);
  LogCapture capture;
  // Key name, type and value are the same in both installs, which leaves the install key as the
  // reason for the failed check.
  EXPECT_EQ(store->GetInt("CurrencyAmount", -1), -1);
}

TEST_F(ObscuredStoreTest, DeleteKeyAndDeleteAllLeaveThePlainStoreAlone) {
  KeyValueStore plain(db);
  // One name holds 1 in the plain store and 2 in the obscured one, so a delete that reached the
  // wrong table would show.
  plain.SetInt("shared-name", 1);
  store->SetInt("shared-name", 2);
  store->SetBool("other", true);
  EXPECT_TRUE(store->DeleteKey("other"));
  EXPECT_FALSE(store->HasKey("other"));
  EXPECT_TRUE(store->DeleteAll());
  EXPECT_FALSE(store->HasKey("shared-name"));
  EXPECT_EQ(plain.GetInt("shared-name"), 1);
  store->SetInt("after", 3);
  Reopen();
  EXPECT_EQ(store->GetInt("after"), 3) << "DeleteAll keeps the install key";
}

}  // namespace
}  // namespace engine::storage
