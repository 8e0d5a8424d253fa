#pragma once
// The SQLite file behind the key-value stores: one connection, opened in WAL mode, with the
// tables of both stores.
//
// A write is acknowledged (the store's Set returns true) only once the file has taken it. When
// the file cannot be opened, or a write to it fails, the value is held in memory instead: reads
// see it, so the game plays on, but the Set returns false and IsDurable() turns false. Every later
// write, and Flush(), tries the file again (reopening it if needed) and writes the held values
// through once it takes them. The outage is logged once when it starts and once when it ends.
// A write that fails for lack of space first checkpoints and truncates the write-ahead log,
// which gives its space back, and is tried once more.
//
// A file that can be read but not written (a read-only file or folder, a disk too full for the
// log's side files) is opened for reading only: the saved values are read from it, changes are
// held in memory as above, and each later write tries to open it for writing again. A file that
// is not a database or whose pages are damaged is renamed aside to "store.db.damaged-" and the
// date and time (UTC), with its side files, and a fresh file is started; a file that is merely
// locked or read-only is never moved.
//
// A batch of changes (WriteBatch) is written in one transaction: the file takes all of it or
// none, and a batch it does not take is held whole and written whole later.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace engine::storage {

class WriteBatch;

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
  // The database file; empty keeps everything in memory (and every write is acknowledged).
  std::filesystem::path file;
  Durability durability = Durability::ProcessCrash;
  // How long a write waits for another process holding the file, in milliseconds.
  int busyTimeoutMs = 2000;
  // Create the file's folder (with its parents) before each attempt to open the file.
  bool createFolder = false;
  // SQLite file layer to open the file with; empty: the system's (tests pass a faulty one).
  std::string vfs;
};

// The two tables of the stores.
enum class Table { Plain, Obscured };

// A row as a store keeps it: the store's type tag and the value (for the obscured store, the
// plain bytes; they are masked when written to the file).
struct StoredValue {
  enum class Kind { Null, Integer, Real, Text };
  int type = 0;
  Kind kind = Kind::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;  // Text: the string, or the plain bytes of an obscured value

  static StoredValue OfNull(int type) { return {type, Kind::Null, 0, 0, {}}; }
  static StoredValue OfInteger(int type, std::int64_t v) { return {type, Kind::Integer, v, 0, {}}; }
  static StoredValue OfReal(int type, double v) { return {type, Kind::Real, 0, v, {}}; }
  static StoredValue OfText(int type, std::string v) { return {type, Kind::Text, 0, 0, std::move(v)}; }
};

class Database {
 public:
  // File name of the stores inside a data directory.
  static constexpr const char* kFileName = "store.db";

  // Opens (creating if needed) the database of `def`; when the file cannot be used, logs an error
  // and returns a database that holds writes in memory until it can. Never returns null.
  static std::shared_ptr<Database> Open(const DatabaseDef& def);
  // Opens `dir`/store.db with the other settings of `def`.
  static std::shared_ptr<Database> OpenInDirectory(const std::filesystem::path& dir, DatabaseDef def = {});

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // True when every write so far is in the file; false for a memory database, and while writes
  // the file did not take are held in memory.
  bool IsDurable() const;
  // True while the file is open for reading only: its saved values are read, changes are held.
  bool IsReadOnly() const;
  // Values (and removals) held in memory because the file did not take them.
  std::size_t heldCount() const;
  // Tries the file again and writes the held values through; returns IsDurable().
  bool Flush();
  // The file asked for (empty for a memory database).
  const std::filesystem::path& File() const { return def_.file; }

  // Writes every change of `batch` in one transaction, then runs its committed actions and
  // empties it. True once the file has all of them (or for a memory database); false when they
  // are held in memory, whole, or when one of them can never be stored (then none is, logged).
  // Takes Lock() itself.
  bool Commit(WriteBatch& batch);

  // For the stores, with Lock() held: stores `value` under `key` of `table` (nullopt removes it).
  // True once the file has it (or for a memory database); false when it is held in memory.
  bool Write(Table table, std::string_view key, const std::optional<StoredValue>& value);
  // For the stores, with Lock() held: removes every row of `table`; true as for Write.
  bool Clear(Table table);
  // For the stores, with Lock() held: what is held for `key`: null when nothing (read the file),
  // else the held value, or nullopt for a held removal.
  const std::optional<StoredValue>* Held(Table table, std::string_view key) const;
  // For the stores, with Lock() held: true when a held Clear hides the file's rows of `table`.
  bool HeldCleared(Table table) const { return held_.cleared[Index(table)]; }

  // For the stores of this folder: a lock over the connection, held around every statement.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mutex_); }
  // For the stores: the statement for `sql` (a string literal), prepared once and reset for
  // reuse; null on failure (already logged). Call with Lock() held.
  sqlite3_stmt* Prepare(const char* sql) const;
  // For the stores: the connection; null while the file cannot be opened.
  sqlite3* Handle() const { return db_; }
  // For the stores: binds `text` to parameter `index` (1-based) as a copy; an empty view binds
  // the empty string, never NULL. False when too long for SQLite.
  static bool BindText(sqlite3_stmt* statement, int index, std::string_view text);
  // For the stores: binds `bytes` to parameter `index` as a blob copy.
  static bool BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes);
  // Logs the connection's last error as a warning about `what`.
  void LogFailure(const std::string& what) const;

 private:
  struct HeldChanges {
    std::map<std::string, std::optional<StoredValue>, std::less<>> rows[2];
    bool cleared[2] = {false, false};
    bool empty() const { return rows[0].empty() && rows[1].empty() && !cleared[0] && !cleared[1]; }
  };
  static int Index(Table table) { return table == Table::Plain ? 0 : 1; }

  Database() = default;
  void CloseConnection();
  // Takes `db` as the connection, closing the one before.
  void Adopt(sqlite3* db, bool readOnly);
  // Opens the file for writing if it is not; false (with the reason) when it still cannot take
  // writes, having opened it for reading if it can be read.
  bool Reconnect(std::string& error);
  // Renames the damaged file and its side files aside; false (logged) when they cannot be moved.
  bool MoveAside(const std::string& damage);
  // Runs `attempt` (an SQLite result code); after a failure for space, frees the log and runs it
  // once more.
  int WithSpaceRetry(const std::function<int()>& attempt);
  // Runs `body` (an SQLite result code) inside BEGIN IMMEDIATE ... COMMIT; rolls back on failure.
  int InTransaction(const std::function<int()>& body);
  // Writes one row of `table` (nullopt removes it): an SQLite result code.
  int WriteRow(Table table, std::string_view key, const std::optional<StoredValue>& value);
  // Writes every held change to the file in one transaction; true when nothing is held after.
  bool FlushHeld(std::string& error);
  // Reopens the file and writes the held changes through; false when they stay held.
  bool ReachFile(std::string& error);
  // Keeps a change the file did not take and logs the start of an outage.
  void NoteHeld(const std::string& error);
  bool Finish(int rc, const std::string& what);  // for a memory database's writes

  sqlite3* db_ = nullptr;
  DatabaseDef def_;
  HeldChanges held_;
  bool outage_ = false;  // an outage has been logged and not yet its end
  bool readOnly_ = false;  // db_ reads the file but cannot write it
  struct Statements;
  std::unique_ptr<Statements> statements_;
  mutable std::mutex mutex_;
};

namespace detail {
// Writers of one row of each table, defined beside each store: an SQLite result code.
int WritePlainRow(const Database& db, std::string_view key, const std::optional<StoredValue>& value);
int ClearPlainRows(const Database& db);
int WriteObscuredRow(const Database& db, std::string_view key, const std::optional<StoredValue>& value);
int ClearObscuredRows(const Database& db);
}  // namespace detail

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
