/*
 * Checks that a store's writes are either in the SQLite file or held in memory and reported,
 * across open failures, read-only files, damage, locks and a full disk. The outage tests bring
 * about a fault, write through KeyValueStore and ObscuredStore on one shared Database, and read
 * the values back while the file refuses them. Then the fault is lifted, and a flush or the next
 * write must carry the held values into the file. Reopening the file with a new Database shows
 * what was really saved, since held values live only in the old object. LogCapture must exist
 * before Open, because the outage line can be logged there.
 */
#include "engine/storage/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_faulty_vfs.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

// Runs `sql` on the raw connection and returns the first column of its first row, or "(failed)"
// when it does not prepare or gives no row, so a failure shows up as a mismatch in the caller's
// comparison.
std::string PragmaOn(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::string answer = "(failed)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
    // `answer` first.
    answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  // Also reached when preparing failed: `statement` is then null, which sqlite3_finalize accepts
  // as a no-op.
  sqlite3_finalize(statement);
  return answer;
}

// Returns the raw bytes, with no line-end translation, so two reads can be compared byte for byte.
// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

DatabaseDef OnFile(std::filesystem::path file) {
  DatabaseDef def;
  def.file = std::move(file);
  return def;
}

// Leaves `file` empty, because OpenInDirectory supplies the path.
DatabaseDef WithDurability(Durability durability) {
  DatabaseDef def;
  def.durability = durability;
  return def;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so tests share no folder. As a fixture member
  // it also outlives the databases a test body opens inside it.
  testing::TempDir temp;
};

TEST_F(DatabaseTest, OpensTheFileInWriteAheadMode) {
  auto db = Database::OpenInDirectory(temp.path());
  ASSERT_TRUE(db->IsDurable());
  EXPECT_EQ(db->File(), temp.path() / "store.db");
  EXPECT_EQ(PragmaOn(db->Handle(), "PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "store.db"));
}

TEST_F(DatabaseTest, DurabilityChoosesTheSyncLevel) {
  // SQLite reports this setting as a number: 1 is NORMAL, 2 is FULL. It belongs to the connection
  // and is not saved in the file, so both cases can open the same store.db in turn.
  const std::pair<Durability, const char*> cases[] = {{Durability::ProcessCrash, "1"}, {Durability::PowerLoss, "2"}};
  for (auto [durability, level] : cases) {
    auto db = Database::OpenInDirectory(temp.path(), WithDurability(durability));
    EXPECT_EQ(PragmaOn(db->Handle(), "PRAGMA synchronous"), level);
  }
}

TEST_F(DatabaseTest, UnusableFilesHoldWritesInMemoryAndSaySoOnce) {
  std::ofstream(temp.path() / "plain-file") << "in the way";
  std::filesystem::create_directory(temp.path() / "folder.db");
  const std::filesystem::path cases[] = {
      temp.path() / "plain-file" / "store.db",  // parent is a file: cannot be created, even as root
      temp.path() / "folder.db",                // a folder where the file should be
  };
  for (const auto& file : cases) {
    SCOPED_TRACE(file.string());
    // Declared inside the loop so the count of error lines starts from zero for each file.
    LogCapture capture;
    auto db = Database::Open(OnFile(file));
    EXPECT_FALSE(db->IsDurable());
    // Read-only means saved values can still be read; here there is no database to read at all.
    EXPECT_FALSE(db->IsReadOnly());
    EXPECT_TRUE(capture.Contains(file.string()));
    EXPECT_TRUE(capture.Contains("in memory"));

    KeyValueStore store(db);
    ObscuredStore obscured(db);
    EXPECT_FALSE(store.SetInt("coins", 42)) << "the file did not take it";
    EXPECT_FALSE(obscured.SetInt("coins", 43));
    EXPECT_FALSE(store.SetInt("coins", 44));
    EXPECT_EQ(store.GetInt("coins"), 44) << "the game plays on with the value";
    EXPECT_EQ(obscured.GetInt("coins"), 43);
    // Held changes are kept by table and key: 44 replaced 42 in the plain table, and 43 sits under
    // the same key in the obscured one, so three writes leave two entries.
    EXPECT_EQ(db->heldCount(), 2u);
    EXPECT_FALSE(store.Flush());
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u) << "one line for the whole outage";
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "folder.db")) << "what is in the way stays";
}

// Files in `dir` whose names start with `prefix`.
std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& dir, const std::string& prefix) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // rfind with start position 0 can match only at the beginning of the name, which makes it a
    // prefix test. With "store.db.damaged", neither store.db nor store.db-wal is listed.
    if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
  }
  return found;
}

// Saves a store as a played game leaves it: a level, coins and a name.
void SaveProgress(const std::filesystem::path& file) {
  // The last connection to close folds the write-ahead log into the main file, so callers that
  // read the file's bytes afterwards see the saved rows there. A failed ASSERT below leaves only
  // this helper, not the calling test.
  auto db = Database::Open(OnFile(file));
  ASSERT_TRUE(KeyValueStore(db).SetInt("PlayerLevel", 7));
  ASSERT_TRUE(KeyValueStore(db).SetString("name", "kept"));
  ASSERT_TRUE(ObscuredStore(db).SetInt("CurrencyAmount", 350));
}

TEST_F(DatabaseTest, SavesThatCannotBeWrittenAreReadAndChangesHeldUntilTheyCanBe) {
  struct Case {
    const char* name;
    void (*fault)(testing::FaultyVfs&);
  };
  const Case cases[] = {
      {"read-only folder", [](testing::FaultyVfs& vfs) { vfs.readOnlyFolder = true; }},
      {"read-only file", [](testing::FaultyVfs& vfs) { vfs.readOnlyDatabase = true; }},
      // No room for the log's side files, nor for anything else.
      {"full disk",
       [](testing::FaultyVfs& vfs) {
         vfs.full = true;
         vfs.failSharedMemory = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = temp.path() / c.name;
    std::filesystem::create_directory(dir);
    const auto file = dir / "store.db";
    // Saved through the system's file layer, before any fault is set up, so the file is complete
    // and writable at this point.
    SaveProgress(file);
    const std::string saved = ReadFile(file);

    // Declared before the database and the stores, so it is destroyed after them.
    testing::FaultyVfs vfs;
    c.fault(vfs);
    LogCapture capture;
    DatabaseDef def = OnFile(file);
    def.vfs = testing::FaultyVfs::kName;
    auto db = Database::Open(def);
    KeyValueStore plain(db);
    ObscuredStore obscured(db);
    EXPECT_FALSE(db->IsDurable()) << "known from the start, before anything is written";
    EXPECT_TRUE(db->IsReadOnly());
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u);
    EXPECT_TRUE(capture.Contains("reading the saved values")) << "the start says the saves are read-only";
    EXPECT_EQ(plain.GetInt("PlayerLevel"), 7) << "the saved progress is played on";
    EXPECT_EQ(obscured.GetInt("CurrencyAmount"), 350);

    EXPECT_FALSE(plain.SetInt("PlayerLevel", 8));
    EXPECT_FALSE(obscured.SetInt("CurrencyAmount", 420));
    EXPECT_EQ(db->heldCount(), 2u);
    EXPECT_FALSE(db->Flush());
    EXPECT_EQ(plain.GetInt("PlayerLevel"), 8);
    EXPECT_EQ(obscured.GetInt("CurrencyAmount"), 420);
    EXPECT_EQ(plain.GetString("name"), "kept") << "what was not changed is still read from the file";
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u) << "one line for the whole outage";
    EXPECT_EQ(ReadFile(file), saved) << "a file that is merely read-only is left as it is";
    EXPECT_TRUE(FilesStartingWith(dir, "store.db.damaged").empty());

    // Lifts whichever fault this case set. Flush alone must then reopen the file for writing and
    // write both held values, with no new Set to prompt it.
    vfs.readOnlyFolder = vfs.readOnlyDatabase = vfs.full = vfs.failSharedMemory = false;
    EXPECT_TRUE(db->Flush());
    EXPECT_TRUE(db->IsDurable());
    EXPECT_FALSE(db->IsReadOnly());
    EXPECT_TRUE(capture.Contains("takes writes again"));
    db.reset();
    // Opened without the faulty layer and without the old object's held values, so 8 and 420 can
    // come only from the file.
    auto reopened = Database::Open(OnFile(file));
    EXPECT_EQ(KeyValueStore(reopened).GetInt("PlayerLevel"), 8);
    EXPECT_EQ(KeyValueStore(reopened).GetString("name"), "kept");
    EXPECT_EQ(ObscuredStore(reopened).GetInt("CurrencyAmount"), 420) << "sealed with the file's own key";
  }
}

TEST_F(DatabaseTest, DamagedFilesAreMovedAsideWithTheirDataAndAFreshStoreStarts) {
  struct Case {
    const char* name;
    void (*damage)(const std::filesystem::path& file);
  };
  const Case cases[] = {
      {"not a database",
       [](const std::filesystem::path& file) {
         // Two 4096-byte blocks of one repeated byte: there is no SQLite header at the start, so
         // the file is refused as not being a database.
         std::ofstream(file, std::ios::binary) << std::string(8192, '\x5a');
       }},
      {"damaged pages",
       [](const std::filesystem::path& file) {
         {
           auto db = Database::Open(OnFile(file));
           KeyValueStore store(db);
           // 400 values of 100 bytes are at least 40,000 bytes, well over the 16,384 checked
           // below, so the bytes overwritten there lie inside the file. The enclosing block closes
           // the database before the file is read back.
           for (int i = 0; i < 400; ++i) store.SetString("key" + std::to_string(i), std::string(100, 'v'));
         }
         // Noise over the middle of the file, past the header page.
         std::string bytes = ReadFile(file);
         ASSERT_GT(bytes.size(), 16384u);
         // Overwrites offsets 4196 to 7095 and leaves the header intact, so the file still looks
         // like a database. The pattern depends only on the offset, so the damage is the same on
         // every run.
         for (std::size_t i = 4096 + 100; i < 4096 + 3000; ++i) bytes[i] = static_cast<char>(i * 7);
         std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = temp.path() / c.name;
    std::filesystem::create_directory(dir);
    const auto file = dir / "store.db";
    c.damage(file);
    // Taken before Open, which renames the file; the copy moved aside must match these bytes.
    const std::string damaged = ReadFile(file);

    LogCapture capture;
    auto db = Database::Open(OnFile(file));
    EXPECT_TRUE(db->IsDurable()) << "a fresh store takes the new values";
    EXPECT_TRUE(capture.Contains("is damaged"));
    EXPECT_TRUE(capture.Contains("moved it aside to " + file.string() + ".damaged-"));
    std::vector<std::filesystem::path> aside = FilesStartingWith(dir, "store.db.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    const std::string name = aside.front().filename().string();
    // store.db.damaged-YYYYMMDD-HHMMSS
    EXPECT_EQ(name.size(), std::string("store.db.damaged-20270101-000000").size()) << name;
    // "store.db.damaged-" is 17 characters long, so the search starts at the time stamp and
    // accepts only digits and dashes. The length check above fixes the stamp at 15 characters.
    EXPECT_EQ(name.find_first_not_of("0123456789-", 17), std::string::npos) << name;
    EXPECT_EQ(ReadFile(aside.front()), damaged) << "the damaged data is kept for someone to recover";

    EXPECT_TRUE(KeyValueStore(db).SetInt("PlayerLevel", 1));
    db.reset();
    EXPECT_EQ(KeyValueStore(Database::Open(OnFile(file))).GetInt("PlayerLevel"), 1);
    // Compared again after the fresh store was written and reopened: new saves must not touch the
    // file set aside.
    EXPECT_EQ(ReadFile(aside.front()), damaged);
  }
}

TEST_F(DatabaseTest, AFileLockedByAnotherProgramIsNeverMovedAside) {
  const auto file = temp.path() / "store.db";
  SaveProgress(file);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // In WAL mode BEGIN EXCLUSIVE alone still lets others read. Setting the exclusive locking mode
  // before this connection first touches the file makes it keep the whole file to itself.
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT * FROM kv;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  DatabaseDef def = OnFile(file);
  // The lock is held throughout, so waiting cannot help; the default of 2000 ms would only slow
  // each attempt.
  def.busyTimeoutMs = 10;
  auto db = Database::Open(def);
  EXPECT_FALSE(db->IsDurable());
  EXPECT_FALSE(KeyValueStore(db).SetInt("PlayerLevel", 9));
  EXPECT_TRUE(FilesStartingWith(temp.path(), "store.db.damaged").empty());
  EXPECT_TRUE(std::filesystem::exists(file));

  // Exclusive locking mode keeps file locks beyond the end of a transaction, so COMMIT alone would
  // not let the store in. Closing the connection next gives up whatever locks remain, and must
  // come before Flush.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT; PRAGMA locking_mode=NORMAL; SELECT * FROM kv;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(other);
  EXPECT_TRUE(db->Flush());
  EXPECT_EQ(KeyValueStore(db).GetInt("PlayerLevel"), 9);
  EXPECT_EQ(KeyValueStore(db).GetString("name"), "kept");
}

TEST_F(DatabaseTest, EmptyFileMeansMemoryWithoutComplaint) {
  LogCapture capture;
  auto db = Database::Open(DatabaseDef{});
  // Nothing is held here, yet a memory database is never durable; its writes still return true.
  EXPECT_FALSE(db->IsDurable());
  EXPECT_TRUE(capture.lines().empty());
  KeyValueStore store(db);
  EXPECT_TRUE(store.SetString("name", "kept"));
  EXPECT_EQ(store.GetString("name"), "kept");
}

TEST_F(DatabaseTest, FileThatCannotOpenHoldsWritesAndSavesThemOnceItOpens) {
  const auto file = temp.path() / "store.db";
  {
    auto db = Database::Open(OnFile(file));
    KeyValueStore(db).SetInt("old", 1);
    KeyValueStore(db).SetInt("gone", 2);
    ObscuredStore(db).SetLong("coins", 100);  // also makes the file's install key
    ObscuredStore(db).SetInt("lost", 5);
  }
  // Both passes use the same file, one after the other. The values differ (3 and 250, then 30 and
  // 2500) so the second pass cannot succeed on what the first one saved.
  for (const bool byFlush : {false, true}) {
    SCOPED_TRACE(byFlush ? "saved by Flush" : "saved by the next write");
    testing::FaultyVfs vfs;
    vfs.failSharedMemory = true;  // as when the disk has no room for the shared-memory index
    LogCapture capture;
    DatabaseDef def = OnFile(file);
    def.vfs = testing::FaultyVfs::kName;
    auto db = Database::Open(def);
    KeyValueStore plain(db);
    ObscuredStore obscured(db);
    EXPECT_FALSE(db->IsDurable());
    EXPECT_FALSE(plain.SetInt("level", byFlush ? 30 : 3));
    EXPECT_FALSE(plain.DeleteKey("gone"));
    // The order matters: the clear comes before the new coins value. Written through, it has to
    // remove the file's old rows, "lost" among them, and still leave the coins set after it.
    EXPECT_FALSE(obscured.DeleteAll());
    EXPECT_FALSE(obscured.SetLong("coins", byFlush ? 2500 : 250));
    EXPECT_FALSE(plain.IsDurable());
    EXPECT_FALSE(obscured.Flush()) << "still out of reach";
    // Reads see what was written, as the file would.
    EXPECT_EQ(plain.GetInt("level"), byFlush ? 30 : 3);
    EXPECT_FALSE(plain.HasKey("gone"));
    EXPECT_EQ(obscured.GetLong("coins"), byFlush ? 2500 : 250);
    EXPECT_FALSE(obscured.HasKey("lost"));
    EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u);

    vfs.failSharedMemory = false;
    if (byFlush) {
      EXPECT_TRUE(plain.Flush());
    } else {
      // True needs more than this one value: the changes held earlier must reach the file as well.
      EXPECT_TRUE(plain.SetInt("next", 4));
    }
    EXPECT_TRUE(db->IsDurable());
    EXPECT_EQ(db->heldCount(), 0u);
    EXPECT_TRUE(capture.Contains("takes writes again"));
    db.reset();

    auto reopened = Database::Open(OnFile(file));
    KeyValueStore plainAgain(reopened);
    ObscuredStore obscuredAgain(reopened);
    EXPECT_EQ(plainAgain.GetInt("old"), 1);
    EXPECT_EQ(plainAgain.GetInt("level"), byFlush ? 30 : 3);
    EXPECT_FALSE(plainAgain.HasKey("gone"));
    EXPECT_EQ(obscuredAgain.GetLong("coins"), byFlush ? 2500 : 250) << "sealed with the file's own key";
    EXPECT_FALSE(obscuredAgain.HasKey("lost"));
    if (!byFlush) {
      EXPECT_EQ(plainAgain.GetInt("next"), 4);
    }
  }
}

TEST_F(DatabaseTest, FullDiskFreesTheLogAndSavingResumesWhenSpaceReturns) {
  testing::FaultyVfs vfs;
  DatabaseDef def = OnFile(temp.path() / "store.db");
  def.vfs = testing::FaultyVfs::kName;
  auto db = Database::Open(def);
  KeyValueStore plain(db);
  ObscuredStore obscured(db);
  // A store in use: its pages are in the file, so saving again needs no more room in it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(plain.SetString("save", std::string(2048, 'w')));
  ASSERT_TRUE(obscured.SetInt("coins", 1));
  {
    // The raw connection is used here, so the lock is taken by hand. The block releases it before
    // the stores run again, since they take the same non-recursive mutex around their statements.
    auto lock = db->Lock();
    // Empties the log, so the space limit set next is used up by the commits of the loop and not
    // by what came before.
    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db->Handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK);
  }

  // Little room left: the log alone fills it after a few commits, and the log is checkpointed
  // only once it reaches a size that the disk no longer has.
  vfs.freeBytes = 64 * 1024;
  int acknowledged = 0;
  for (int i = 0; i < 200; ++i) {
    // The fill letter changes with each pass, so no save repeats the one before. At one 4096-byte
    // page or more per commit, 400 commits would need over 1.6 MB of log if it only grew, against
    // 64 KiB free.
    acknowledged += plain.SetString("save", std::string(2048, static_cast<char>('a' + i % 26))) ? 1 : 0;
    acknowledged += obscured.SetInt("coins", i) ? 1 : 0;
  }
  // Without this check, 400 acknowledged writes could just mean that space never ran out. Together
  // they show that writes which met a full disk succeeded after the log was freed.
  EXPECT_GT(vfs.fullWrites, 0) << "the disk did fill up";
  EXPECT_EQ(acknowledged, 400);
  EXPECT_TRUE(db->IsDurable());

  // No room at all: writes are held and reported, until space comes back.
  vfs.full = true;
  EXPECT_FALSE(plain.SetString("save", "held"));
  EXPECT_FALSE(obscured.SetInt("coins", 999));
  EXPECT_FALSE(db->IsDurable());
  EXPECT_EQ(plain.GetString("save"), "held");
  EXPECT_EQ(obscured.GetInt("coins"), 999);
  vfs.full = false;
  vfs.freeBytes = testing::FaultyVfs::kUnlimited;
  // An unrelated write ends the outage: the held "save" and "coins" go into the file too, as the
  // reopened database confirms.
  EXPECT_TRUE(plain.SetInt("after", 7));
  EXPECT_TRUE(db->IsDurable());
  db.reset();

  auto reopened = Database::Open(OnFile(temp.path() / "store.db"));
  EXPECT_EQ(KeyValueStore(reopened).GetString("save"), "held");
  EXPECT_EQ(KeyValueStore(reopened).GetInt("after"), 7);
  EXPECT_EQ(ObscuredStore(reopened).GetInt("coins"), 999);
}

}  // namespace
}  // namespace engine::storage
