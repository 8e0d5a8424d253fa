#pragma once
// The SQLite file behind the key-value stores: one connection, opened in WAL mode, with the
// tables of both stores. When the file cannot be used the database runs in memory for the session
// so the game keeps working; the reason is logged once at open.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace engine::storage {

// How much a returned write survives.
enum class Durability {
  // Survives a crash or kill of the process (WAL, synchronous=NORMAL): the commit is in the
  // operating system's cache before the call returns. A power cut may roll back the last commits
  // but never corrupts the file. Costs no disk flush per write.
  ProcessCrash,
  // Also survives a power cut or kernel crash (synchronous=FULL): one flush of the log per write.
  PowerLoss,
};

struct DatabaseDef {
  // The database file; empty keeps everything in memory.
  std::filesystem::path file;
  Durability durability = Durability::ProcessCrash;
  // How long a write waits for another process holding the file, in milliseconds.
  int busyTimeoutMs = 2000;
};

class Database {
 public:
  // File name of the stores inside a data directory.
  static constexpr const char* kFileName = "store.db";

  // Opens (creating if needed) the database of `def`; on any failure logs an error and returns a
  // database held in memory instead. Never returns null.
  static std::shared_ptr<Database> Open(const DatabaseDef& def);
  // Opens `dir`/store.db with the other settings of `def`.
  static std::shared_ptr<Database> OpenInDirectory(const std::filesystem::path& dir, DatabaseDef def = {});

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // True when values reach the file; false when running in memory (by request or after a failure).
  bool IsPersistent() const { return persistent_; }
  // The file asked for (empty for a memory database).
  const std::filesystem::path& File() const { return file_; }

  // For the stores of this folder: a lock over the connection, held around every statement.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mutex_); }
  // For the stores: the statement for `sql` (a string literal), prepared once and reset for
  // reuse; null on failure (already logged). Call with Lock() held.
  sqlite3_stmt* Prepare(const char* sql) const;
  // For the stores: the connection (null only if even a memory database could not be made).
  sqlite3* Handle() const { return db_; }
  // For the stores: binds `text` to parameter `index` (1-based) as a copy; an empty view binds
  // the empty string, never NULL. False when too long for SQLite.
  static bool BindText(sqlite3_stmt* statement, int index, std::string_view text);
  // For the stores: binds `bytes` to parameter `index` as a blob copy.
  static bool BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes);
  // Logs the connection's last error as a warning about `what`.
  void LogFailure(const std::string& what) const;

 private:
  Database() = default;
  bool Setup(const DatabaseDef& def, std::string& error);
  void CloseConnection();

  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
  bool persistent_ = false;
  struct Statements;
  std::unique_ptr<Statements> statements_;
  mutable std::mutex mutex_;
};

// Resets a statement and clears its bindings on scope exit, so the next use starts clean even
// after a failed step.
class StatementReset {
 public:
  explicit StatementReset(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementReset();
  StatementReset(const StatementReset&) = delete;
  StatementReset& operator=(const StatementReset&) = delete;

 private:
  sqlite3_stmt* statement_;
};

}  // namespace engine::storage
