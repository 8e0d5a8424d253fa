#include "engine/storage/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/log.h"
#include "engine/storage/key_value_store.h"
#include "engine/storage/test_temp_dir.h"

namespace engine::storage {
namespace {

std::string PragmaOn(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  std::string answer = "(failed)";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
    answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return answer;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

DatabaseDef OnFile(std::filesystem::path file) {
  DatabaseDef def;
  def.file = std::move(file);
  return def;
}

DatabaseDef WithDurability(Durability durability) {
  DatabaseDef def;
  def.durability = durability;
  return def;
}

class DatabaseTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
};

TEST_F(DatabaseTest, OpensTheFileInWriteAheadMode) {
  auto db = Database::OpenInDirectory(temp.path());
  ASSERT_TRUE(db->IsPersistent());
  EXPECT_EQ(db->File(), temp.path() / "store.db");
  EXPECT_EQ(PragmaOn(db->Handle(), "PRAGMA journal_mode"), "wal");
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "store.db"));
}

TEST_F(DatabaseTest, DurabilityChoosesTheSyncLevel) {
  const std::pair<Durability, const char*> cases[] = {{Durability::ProcessCrash, "1"}, {Durability::PowerLoss, "2"}};
  for (auto [durability, level] : cases) {
    auto db = Database::OpenInDirectory(temp.path(), WithDurability(durability));
    EXPECT_EQ(PragmaOn(db->Handle(), "PRAGMA synchronous"), level);
  }
}

TEST_F(DatabaseTest, UnusableFilesFallBackToMemoryAndSaySo) {
  std::ofstream(temp.path() / "garbage.db", std::ios::binary) << std::string(8192, '\x5a');
  std::ofstream(temp.path() / "plain-file") << "in the way";
  std::filesystem::create_directory(temp.path() / "folder.db");
  const std::filesystem::path cases[] = {
      temp.path() / "garbage.db",               // not a database at all
      temp.path() / "plain-file" / "store.db",  // parent is a file: cannot be created, even as root
      temp.path() / "folder.db",                // a folder where the file should be
  };
  for (const auto& file : cases) {
    SCOPED_TRACE(file.string());
    LogCapture capture;
    auto db = Database::Open(OnFile(file));
    EXPECT_FALSE(db->IsPersistent());
    ASSERT_EQ(capture.On(LogChannel::Error).size(), 1u);
    EXPECT_TRUE(capture.Contains(file.string()));
    EXPECT_TRUE(capture.Contains("in memory for this session"));

    KeyValueStore store(db);
    EXPECT_TRUE(store.SetInt("coins", 42));
    EXPECT_EQ(store.GetInt("coins"), 42);
  }
  // The damaged file is the player's data: it is left exactly as it was for someone to recover.
  EXPECT_EQ(ReadFile(temp.path() / "garbage.db"), std::string(8192, '\x5a'));
}

TEST_F(DatabaseTest, DamagedPagesAreDetectedAtOpen) {
  const auto file = temp.path() / "store.db";
  {
    auto db = Database::Open(OnFile(file));
    KeyValueStore store(db);
    for (int i = 0; i < 400; ++i) store.SetString("key" + std::to_string(i), std::string(100, 'v'));
  }
  // Overwrite the middle of the file (past the header page) with noise.
  std::string bytes = ReadFile(file);
  ASSERT_GT(bytes.size(), 16384u);
  for (std::size_t i = 4096 + 100; i < 4096 + 3000; ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

  LogCapture capture;
  auto db = Database::Open(OnFile(file));
  EXPECT_FALSE(db->IsPersistent());
  EXPECT_TRUE(capture.Contains("in memory for this session"));
}

TEST_F(DatabaseTest, EmptyFileMeansMemoryWithoutComplaint) {
  LogCapture capture;
  auto db = Database::Open(DatabaseDef{});
  EXPECT_FALSE(db->IsPersistent());
  EXPECT_TRUE(capture.lines().empty());
  KeyValueStore store(db);
  EXPECT_TRUE(store.SetString("name", "kept"));
  EXPECT_EQ(store.GetString("name"), "kept");
}

}  // namespace
}  // namespace engine::storage
