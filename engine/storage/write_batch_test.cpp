#include "engine/storage/write_batch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_faulty_vfs.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

// A level's end in small: values of both stores, one large enough to take pages of its own.
void AddLevelEnd(WriteBatch& batch, int round) {
  batch.Obscured().SetInt("coins", 100 * round);
  batch.Obscured().SetInt("level", round);
  batch.Obscured().SetBool("firstDone", true);
  batch.Plain().SetInt("counter", round);
  batch.Plain().SetString("queue", std::string(6000, static_cast<char>('a' + round)));
  batch.Plain().DeleteKey("running");
}

// Which round's values the stores hold: that round when every value agrees, -1 when they do not.
int RoundIn(const std::shared_ptr<Database>& db) {
  KeyValueStore plain(db);
  ObscuredStore obscured(db);
  const int round = plain.GetInt("counter");
  const bool agree = obscured.GetInt("coins") == 100 * round && obscured.GetInt("level") == round &&
                     obscured.GetBool("firstDone") == (round > 0) &&
                     plain.GetString("queue") == (round > 0 ? std::string(6000, static_cast<char>('a' + round)) : "") &&
                     plain.HasKey("running") == (round == 0);
  return agree ? round : -1;
}

class WriteBatchTest : public ::testing::Test {
 protected:
  DatabaseDef OnFaultyFile() {
    DatabaseDef def;
    def.file = temp.path() / "store.db";
    def.vfs = testing::FaultyVfs::kName;
    return def;
  }
  std::shared_ptr<Database> Reopen() { return Database::OpenInDirectory(temp.path()); }
  // The stores before the batch: round 0, with a running entry the batch removes.
  void Seed() {
    auto db = Reopen();
    KeyValueStore(db).SetInt("counter", 0);
    KeyValueStore(db).SetInt("running", 1);
    ObscuredStore(db).SetInt("coins", 0);
    ASSERT_EQ(RoundIn(db), 0);
  }

  testing::TempDir temp;
};

TEST_F(WriteBatchTest, ABatchWritesBothStoresAndThenRunsItsActions) {
  Seed();
  auto db = Reopen();
  WriteBatch batch;
  AddLevelEnd(batch, 1);
  std::vector<std::string> seen;
  batch.OnCommitted([&] {
    seen.push_back("first");
    // After the lock is released: the action may write again.
    EXPECT_TRUE(KeyValueStore(db).SetInt("after", 5));
  });
  batch.OnCommitted([&] { seen.push_back("second"); });
  EXPECT_TRUE(db->Commit(batch));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(RoundIn(db), 1);
  db.reset();
  EXPECT_EQ(RoundIn(Reopen()), 1);
  EXPECT_EQ(KeyValueStore(Reopen()).GetInt("after"), 5);

  auto memory = Database::Open(DatabaseDef{});
  WriteBatch inMemory;
  AddLevelEnd(inMemory, 2);
  EXPECT_TRUE(memory->Commit(inMemory));
  EXPECT_EQ(RoundIn(memory), 2);
}

// The process is killed at each write of the batch's commit in turn (the disk takes nothing from
// that write on): the file then holds all of the batch or none of it. The same holds for a batch
// first held in memory and written by a later Flush.
TEST_F(WriteBatchTest, AKillAtAnyWriteOfACommitLeavesAllOfTheBatchOrNone) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "a held batch written by Flush" : "a batch committed at once");
    int none = 0, all = 0;
    for (std::int64_t kill = 0;; ++kill) {
      SCOPED_TRACE("killed at write " + std::to_string(kill));
      std::filesystem::remove_all(temp.path());
      std::filesystem::create_directories(temp.path());
      Seed();
      testing::FaultyVfs vfs;
      LogCapture quiet;
      auto db = Database::Open(OnFaultyFile());
      WriteBatch batch;
      AddLevelEnd(batch, 3);
      if (held) {
        vfs.full = true;
        ASSERT_FALSE(db->Commit(batch));
        vfs.full = false;
      }
      vfs.writesBeforeKill = kill;
      const bool durable = held ? db->Flush() : db->Commit(batch);
      EXPECT_EQ(RoundIn(db), 3) << "the process itself sees the batch whole";
      db.reset();
      const int round = RoundIn(Reopen());
      EXPECT_TRUE(round == 0 || round == 3) << round;
      if (durable) {
        EXPECT_EQ(round, 3);
        EXPECT_GT(kill, 0);
        break;
      }
      (round == 0 ? none : all) += 1;
    }
    EXPECT_GT(none, 1) << "the commit takes several writes";
  }
}

TEST_F(WriteBatchTest, ABatchTheFileRefusesIsHeldWholeUntilItTakesIt) {
  Seed();
  testing::FaultyVfs vfs;
  LogCapture capture;
  auto db = Database::Open(OnFaultyFile());
  vfs.full = true;
  WriteBatch batch;
  AddLevelEnd(batch, 4);
  bool ran = false;
  batch.OnCommitted([&] { ran = true; });
  EXPECT_FALSE(db->Commit(batch));
  EXPECT_TRUE(ran) << "held is committed for the process: what follows runs";
  EXPECT_FALSE(db->IsDurable());
  EXPECT_EQ(db->heldCount(), 6u);
  EXPECT_EQ(RoundIn(db), 4) << "reads see the held batch";
  EXPECT_EQ(RoundIn(Reopen()), 0) << "the file has none of it";

  // A single write while the disk is still full joins the held changes; the next one that
  // reaches the file writes them all.
  EXPECT_FALSE(KeyValueStore(db).SetInt("later", 1));
  vfs.full = false;
  EXPECT_TRUE(KeyValueStore(db).SetInt("later", 2));
  EXPECT_TRUE(db->IsDurable());
  db.reset();
  EXPECT_EQ(RoundIn(Reopen()), 4);
  EXPECT_EQ(KeyValueStore(Reopen()).GetInt("later"), 2);
  EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u) << "one line for the outage";
}

TEST_F(WriteBatchTest, ABatchWithAValueTheFileCanNeverTakeIsRefusedWhole) {
  Seed();
  auto db = Reopen();
  {
    auto lock = db->Lock();
    sqlite3_limit(db->Handle(), SQLITE_LIMIT_LENGTH, 1000);
  }
  LogCapture capture;
  WriteBatch batch;
  AddLevelEnd(batch, 5);  // its 6000-character queue is too long now
  EXPECT_FALSE(db->Commit(batch));
  EXPECT_EQ(db->heldCount(), 0u) << "held, it would block every later save";
  EXPECT_TRUE(db->IsDurable());
  EXPECT_EQ(RoundIn(db), 0) << "none of it was stored";
  EXPECT_FALSE(capture.On(LogChannel::Warning).empty());
}

}  // namespace
}  // namespace engine::storage
