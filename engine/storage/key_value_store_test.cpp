/*
 * Runs the plain store against a real SQLite file: round trips over a reopen, type mismatches,
 * deletion, awkward key names and rows whose content disagrees with their type tag. The fixture
 * gives the store a shared Database, so a test can reach the same file through raw SQL or an
 * obscured store as well. The last test forks a process that writes to both stores and reports
 * finished writes through a pipe; the parent kills it and compares the file with those reports.
 */
#include "engine/storage/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "engine/storage/database.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

class KeyValueStoreTest : public ::testing::Test {
 protected:
  // Closes and reopens the file, as a new run of the game would.
  void Reopen() {
    // The store holds its own share of the Database, so resetting db alone would leave the old one
    // alive while the file is opened again.
    store.reset();
    db.reset();
    db = Database::OpenInDirectory(temp.path());
    store = std::make_unique<KeyValueStore>(db);
  }

  // Declaration order matters: db opens inside temp and store is built on db, and destruction runs
  // the other way round.
  testing::TempDir temp;
  std::shared_ptr<Database> db = Database::OpenInDirectory(temp.path());
  std::unique_ptr<KeyValueStore> store = std::make_unique<KeyValueStore>(db);
};

TEST_F(KeyValueStoreTest, ValuesRoundTripAcrossARestart) {
  const std::pair<const char*, int> ints[] = {
      {"zero", 0}, {"neg", -7}, {"min", std::numeric_limits<int>::min()}, {"max", std::numeric_limits<int>::max()}};
  const std::pair<const char*, float> floats[] = {{"f.half", 0.5f},
                                                  {"f.tiny", std::numeric_limits<float>::denorm_min()},
                                                  {"f.big", -std::numeric_limits<float>::max()},
                                                  {"f.inf", std::numeric_limits<float>::infinity()},
                                                  {"f.third", 1.0f / 3.0f}};
  // The last entry states its length because a string built from the bare literal would end at the
  // NUL and hold only "a".
  const std::pair<const char*, std::string> strings[] = {{"s.empty", ""},
                                                         {"s.json", R"({"a":[1,2],"b":"x"})"},
                                                         {"s.utf8", "Zürich – 東京"},
                                                         {"s.nul", std::string("a\0b", 3)}};
  for (auto [k, v] : ints) ASSERT_TRUE(store->SetInt(k, v));
  for (auto [k, v] : floats) ASSERT_TRUE(store->SetFloat(k, v));
  for (const auto& [k, v] : strings) ASSERT_TRUE(store->SetString(k, v));
  // NaN is kept out of the table because it never equals itself, so EXPECT_EQ could not accept it.
  ASSERT_TRUE(store->SetFloat("f.nan", std::numeric_limits<float>::quiet_NaN()));
  Reopen();
  // The defaults used here occur in none of the tables, so a lost key cannot pass for a stored
  // value.
  for (auto [k, v] : ints) EXPECT_EQ(store->GetInt(k, 99), v) << k;
  for (auto [k, v] : floats) EXPECT_EQ(store->GetFloat(k, 99.0f), v) << k;
  for (const auto& [k, v] : strings) EXPECT_EQ(store->GetString(k, "default"), v) << k;
  EXPECT_TRUE(std::isnan(store->GetFloat("f.nan", 99.0f)));
}

TEST_F(KeyValueStoreTest, AbsentOrOtherTypedKeysReadAsTheDefault) {
  store->SetInt("i", 5);
  store->SetFloat("f", 2.5f);
  store->SetString("s", "text");
  // Each key read with every other getter gives that getter's default, and still exists.
  EXPECT_EQ(store->GetInt("f", -1), -1);
  EXPECT_EQ(store->GetInt("s", -1), -1);
  EXPECT_EQ(store->GetFloat("i", -1.5f), -1.5f);
  EXPECT_EQ(store->GetFloat("s", -1.5f), -1.5f);
  EXPECT_EQ(store->GetString("i", "d"), "d");
  EXPECT_EQ(store->GetString("f", "d"), "d");
  EXPECT_EQ(store->GetInt("missing"), 0);
  EXPECT_EQ(store->GetFloat("missing"), 0.0f);
  EXPECT_EQ(store->GetString("missing"), "");
  EXPECT_EQ(store->GetInt("missing", 17), 17);
  for (const char* key : {"i", "f", "s"}) EXPECT_TRUE(store->HasKey(key)) << key;
  EXPECT_FALSE(store->HasKey("missing"));
}

TEST_F(KeyValueStoreTest, SetReplacesValueAndType) {
  store->SetInt("k", 1);
  store->SetString("k", "now text");
  EXPECT_EQ(store->GetInt("k", -1), -1);
  EXPECT_EQ(store->GetString("k"), "now text");
  store->SetString("k", std::string_view{});  // an empty view is the empty string, not a missing value
  EXPECT_EQ(store->GetString("k", "d"), "");
}

TEST_F(KeyValueStoreTest, DeleteKeyAndDeleteAll) {
  store->SetInt("a", 1);
  store->SetInt("b", 2);
  ObscuredStore obscured(db);
  obscured.SetInt("a", 3);

  EXPECT_TRUE(store->DeleteKey("a"));
  EXPECT_TRUE(store->DeleteKey("never-there"));
  EXPECT_FALSE(store->HasKey("a"));
  EXPECT_EQ(store->GetInt("b"), 2);

  EXPECT_TRUE(store->DeleteAll());
  EXPECT_FALSE(store->HasKey("b"));
  EXPECT_EQ(obscured.GetInt("a"), 3) << "the obscured store keeps its own keys";
}

TEST_F(KeyValueStoreTest, KeysAreDataNeverSql) {
  const std::string hostile[] = {"'; DROP TABLE kv; --", "a' OR '1'='1", "%", "_", "\"quoted\"", ""};
  store->SetInt("victim", 1);
  // The six keys get 10 to 15, one number each, so a write that hit a neighbour's row shows up as
  // a wrong number.
  for (std::size_t i = 0; i < std::size(hostile); ++i) store->SetInt(hostile[i], static_cast<int>(i) + 10);
  for (std::size_t i = 0; i < std::size(hostile); ++i) EXPECT_EQ(store->GetInt(hostile[i]), static_cast<int>(i) + 10);
  EXPECT_EQ(store->GetInt("victim"), 1);
  // Pasted into the SQL text, this key would make the condition true for every row and empty the
  // table.
  store->DeleteKey("a' OR '1'='1");
  EXPECT_EQ(store->GetInt("victim"), 1);
  EXPECT_EQ(store->GetInt("%"), 12);
}

TEST_F(KeyValueStoreTest, RowsThatDoNotFitTheirTypeReadAsTheDefault) {
  // Plain narrowing would turn these integers into believable values: the low 32 bits of
  // 1099511627776 (2^40) are 0, and 2147483648 would wrap to -2147483648.
  const char* rows[] = {
      "INSERT INTO kv VALUES ('k', 1, 1099511627776)",  // int tag, value beyond 32 bits
      "INSERT INTO kv VALUES ('k', 1, 2147483648)",     // one past the largest int
      "INSERT INTO kv VALUES ('k', 1, -2147483649)",    // one below the smallest int
      "INSERT INTO kv VALUES ('k', 1, 'seven')",        // int tag, text value
      "INSERT INTO kv VALUES ('k', 2, x'00ff')",        // float tag, blob value
      "INSERT INTO kv VALUES ('k', 3, 12)",             // string tag, integer value
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    store->DeleteAll();
    {
      auto lock = db->Lock();
      ASSERT_EQ(sqlite3_exec(db->Handle(), row, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    EXPECT_EQ(store->GetInt("k", -1), -1);
    EXPECT_EQ(store->GetFloat("k", -1.0f), -1.0f);
    EXPECT_EQ(store->GetString("k", "d"), "d");
  }
}

// --- crash safety -----------------------------------------------------------------------------

constexpr int kSlots = 64;

// Sequence number n goes alternately to the plain and the obscured store, into one of kSlots keys.
std::string KeyOf(std::int64_t n) {
  // kSlots is even, so n % kSlots keeps the parity of n and the two stores share out 64 names: 70
  // gives p6 and 71 gives o7.
  std::string key(1, n % 2 == 0 ? 'p' : 'o');
  return key.append(std::to_string(n % kSlots));
}

// The child: writes sequence numbers from `first` on for ever, acknowledging each once set returns.
[[noreturn]] void WriteUntilKilled(const std::filesystem::path& dir, std::int64_t first, int ackFd) {
  // An SQLite connection must not be carried across a fork, so the child opens its own Database
  // and leaves the inherited one alone.
  auto database = Database::OpenInDirectory(dir);
  KeyValueStore plain(database);
  ObscuredStore obscured(database);
  for (std::int64_t n = first;; ++n) {
    bool stored = n % 2 == 0 ? plain.SetInt(KeyOf(n), static_cast<int>(n)) : obscured.SetLong(KeyOf(n), n);
    // _exit skips the exit handlers and static destructors copied from the test process. Code 2
    // means a failed set, 3 a failed acknowledgement.
    if (!stored) _exit(2);
    // Eight bytes are well below PIPE_BUF, so the pipe takes each number whole and the parent
    // never sees half of one.
    if (write(ackFd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(3);
  }
}

TEST_F(KeyValueStoreTest, KilledWriterLosesNothingAcknowledged) {
  const auto dir = temp.path() / "crash";
  std::filesystem::create_directory(dir);
  std::int64_t lastAck = -1;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write in flight at the last kill may or may not have landed. Starting at lastAck + 1
    // stores the same number under the same key again, so both cases end alike.
    const std::int64_t first = lastAck + 1;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      WriteUntilKilled(dir, first, fds[1]);
    }
    // With the parent's write end still open, read would not report end of file after the child's
    // death, and the draining loop would block.
    close(fds[1]);

    // Let the child get well into its loop, then kill it without warning, most likely mid-write.
    const std::int64_t killAfter = first + 300 + 250 * round;
    std::int64_t buffer[256];
    // Numbers arrive in order, so lastAck ends on the newest of the batch. At end of file or on an
    // error got is 0 or -1, the loop does not run and the result is false.
    auto readAcks = [&] {
      ssize_t got = read(fds[0], buffer, sizeof buffer);
      for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(std::int64_t)); ++i) lastAck = buffer[i];
      return got > 0;
    };
    while (lastAck < killAfter && readAcks()) {
    }
    ASSERT_GE(lastAck, killAfter) << "the writer stopped on its own";
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    while (readAcks()) {  // acknowledgements still in the pipe count too
    }
    close(fds[0]);

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((dir / Database::kFileName).c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(raw);

    // Each key holds its newest acknowledged number, or the one in flight when the kill came.
    std::map<std::string, std::int64_t> newest;
    for (std::int64_t n = 0; n <= lastAck; ++n) newest[KeyOf(n)] = n;
    const std::int64_t inFlight = lastAck + 1;
    auto database = Database::OpenInDirectory(dir);
    ASSERT_TRUE(database->IsDurable());
    KeyValueStore plain(database);
    ObscuredStore obscured(database);
    // At least the numbers 0 to 300 were acknowledged, more than four times round the 64 slots, so
    // no key can be missing.
    ASSERT_EQ(newest.size(), static_cast<std::size_t>(kSlots));
    for (const auto& [key, n] : newest) {
      std::int64_t held = key[0] == 'p' ? plain.GetInt(key, -1) : obscured.GetLong(key, -1);
      // The kill can fall between the commit and its acknowledgement, so this one key may already
      // hold lastAck + 1 instead of the number 64 lower. If it does not, the usual check applies.
      if (key == KeyOf(inFlight) && held == inFlight) continue;
      EXPECT_EQ(held, n) << key;
    }
  }
}

}  // namespace
}  // namespace engine::storage
