/*
 * Stores typed values by key in SQLite tables and keeps accepting changes while the database file
 * cannot be used. Each save first reopens the file if needed and replays the changes held in
 * memory, then writes its own. A change that still cannot be saved joins the held set, whose order
 * rules let a later replay give the same result. Without a file path the data lives in a memory
 * database and nothing is held.
 */
#include "engine/storage/database.h"

#include <sqlite3.h>

#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "engine/core/log.h"

namespace engine::storage {

// Prepared statements keyed by their SQL text. They belong to the current connection and must be
// finalised and dropped with it.
struct Database::Statements {
  std::unordered_map<std::string, sqlite3_stmt*> bySql;
};

namespace {

// Runs at every open, so each statement must tolerate existing tables. The value column of kv has
// no declared type, so SQLite stores each value in the type it was bound with.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv("
    "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS obscured("
    "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS install("
    "  name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;";

// SQLite leaves the handle null only when it could not allocate one.
std::string ErrorOf(sqlite3* db) {
  return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

// Runs a pragma that answers with one text row and returns that text ("" on failure).
bool PragmaText(sqlite3* db, const char* sql, std::string& answer) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    // The text belongs to the statement, so it is copied before finalising.
    answer = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool Succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW; }

// Failures that lie in the value itself (too long, say): holding it would fail again for ever.
bool IsValueError(int rc) {
  // Extended codes carry the primary code in the low byte: 1299, a NOT NULL violation, masks to
  // 19, SQLITE_CONSTRAINT.
  switch (rc & 0xFF) {
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_CONSTRAINT:
      return true;
    default:
      return false;
  }
}

std::string ErrorText(sqlite3* db, int rc) {
  // The connection's message describes its latest call. After a rollback that may be another
  // result, so the general text for rc is used unless the codes match.
  if (db != nullptr && sqlite3_errcode(db) == rc) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

}  // namespace

StatementReset::~StatementReset() {
  if (statement_ == nullptr) return;
  // Resetting ends the statement's hold on the database but keeps its bindings. Clearing those as
  // well lets the cached statement start its next use without old values.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::shared_ptr<Database> Database::Open(const DatabaseDef& def) {
  std::shared_ptr<Database> database(new Database());
  database->statements_ = std::make_unique<Statements>();
  database->def_ = def;
  std::string error;
  if (!def.file.empty()) {
    // A file that cannot be opened still yields a usable object: new values are held and later
    // saves try again.
    if (!database->Reconnect(error)) database->NoteHeld(error);
    return database;
  }
  if (!database->Setup(def, error)) {
    database->CloseConnection();
    log::Error("storage: cannot even open a memory database: " + error + "; nothing will be stored");
  }
  return database;
}

std::shared_ptr<Database> Database::OpenInDirectory(const std::filesystem::path& dir, DatabaseDef def) {
  def.file = dir / kFileName;
  return Open(def);
}

// May return false with a connection half set up; both callers then run CloseConnection, which
// also releases the handle that SQLite can return from a failed open.
bool Database::Setup(const DatabaseDef& def, std::string& error) {
  const bool onDisk = !def.file.empty();
  const std::string name = onDisk ? def.file.string() : ":memory:";
  if (onDisk && def.createFolder && def.file.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made shows up as a file that cannot be opened
    std::filesystem::create_directories(def.file.parent_path(), ignored);
  }
  int rc = sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           onDisk && !def.vfs.empty() ? def.vfs.c_str() : nullptr);
  if (rc != SQLITE_OK) {
    error = ErrorOf(db_);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another connection's lock is waited for up to this long before a call reports busy.
  sqlite3_busy_timeout(db_, def.busyTimeoutMs);

  if (onDisk) {
    // A file that is not a database, or whose pages are damaged, shows up here rather than at open.
    std::string check;
    if (!PragmaText(db_, "PRAGMA quick_check", check)) {
      error = ErrorOf(db_);
      return false;
    }
    // An intact file answers with the single row "ok"; otherwise the first row describes a
    // problem.
    if (check != "ok") {
      error = "the file is damaged (" + check + ")";
      return false;
    }
    std::string mode;
    if (!PragmaText(db_, "PRAGMA journal_mode=WAL", mode)) {
      error = ErrorOf(db_);
      return false;
    }
    if (mode != "wal") {
      // Still crash-safe with a rollback journal, only slower; worth knowing, not worth refusing.
      log::Warning("storage: " + name + " cannot use write-ahead logging, journal mode is " + mode);
    }
    // In write-ahead mode FULL syncs the log at each commit. NORMAL may lose the latest commits in
    // a power cut but keeps the database consistent.
    const char* sync = def.durability == Durability::PowerLoss ? "PRAGMA synchronous=FULL"
                                                               : "PRAGMA synchronous=NORMAL";
    std::string ignored;
    if (!PragmaText(db_, sync, ignored)) {
      error = ErrorOf(db_);
      return false;
    }
  }
  char* message = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? message : ErrorOf(db_);
    sqlite3_free(message);
    return false;
  }
  return true;
}

void Database::CloseConnection() {
  // Statements go first, since a connection closed with live statements lingers until they are
  // finalised. Emptying the map keeps Prepare from handing out statements of a closed connection
  // after a reconnect. Calling this again is harmless.
  for (auto& [sql, statement] : statements_->bySql) sqlite3_finalize(statement);
  statements_->bySql.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Database::~Database() { CloseConnection(); }

// Returns a statement owned by the cache, so callers must reset it after use but not finalise it.
// Null means no connection or SQL that did not compile.
sqlite3_stmt* Database::Prepare(const char* sql) const {
  if (db_ == nullptr) return nullptr;
  auto found = statements_->bySql.find(sql);
  if (found != statements_->bySql.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
    LogFailure(std::string("preparing \"") + sql + "\"");
    return nullptr;
  }
  statements_->bySql.emplace(sql, statement);
  return statement;
}

bool Database::BindText(sqlite3_stmt* statement, int index, std::string_view text) {
  // A null pointer would bind SQL NULL, and a negative length would read up to a terminator the
  // view may not have.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
  return sqlite3_bind_text(statement, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Database::BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  // A null pointer would bind NULL, which the NOT NULL blob columns refuse; an empty literal with
  // length 0 binds an empty blob.
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  return sqlite3_bind_blob(statement, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

void Database::LogFailure(const std::string& what) const {
  const std::string where = !def_.file.empty() ? def_.file.string() : std::string("the memory database");
  log::Warning("storage: " + what + " failed in " + where + ": " + ErrorOf(db_));
}

bool Database::IsDurable() const {
  auto lock = Lock();
  // True only with a file, an open connection and no change waiting in memory.
  return !def_.file.empty() && db_ != nullptr && held_.empty();
}

std::size_t Database::heldCount() const {
  auto lock = Lock();
  // A pending clear counts as one change however many rows it will delete. Two held plain rows and
  // a cleared obscured table give 3.
  return held_.rows[0].size() + held_.rows[1].size() + (held_.cleared[0] ? 1 : 0) + (held_.cleared[1] ? 1 : 0);
}

bool Database::Flush() {
  auto lock = Lock();
  if (def_.file.empty()) return false;
  std::string error;
  // The result can be ignored because the return line tests the same outcome: an open connection
  // and nothing held.
  ReachFile(error);
  return db_ != nullptr && held_.empty();
}

bool Database::Reconnect(std::string& error) {
  if (db_ != nullptr) return true;
  if (Setup(def_, error)) return true;
  // Dropping the half-made connection leaves db_ null, so the next call runs the whole setup again
  // instead of taking it for open.
  CloseConnection();
  return false;
}

// The attempt may run twice, so it must be repeatable from its beginning.
int Database::WithSpaceRetry(const std::function<int()>& attempt) {
  int rc = attempt();
  if ((rc & 0xFF) != SQLITE_FULL || db_ == nullptr) return rc;
  // On a nearly full disk the log keeps every commit since the last checkpoint and only grows;
  // copying it into the database and cutting it to nothing gives that space back.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  // A checkpoint cannot run inside a write transaction, hence the rollback before it. Its result
  // is not needed: if no space was gained, the second attempt reports that the disk is still full.
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  return attempt();
}

// Replays everything held in one transaction. The held set is emptied only after the commit, so a
// failure keeps every change for the next try.
bool Database::FlushHeld(std::string& error) {
  if (held_.empty()) return true;
  int failed = SQLITE_OK;
  const int rc = WithSpaceRetry([&] {
    // IMMEDIATE takes the write lock now, so a busy database fails here and not halfway through
    // the rows.
    failed = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (!Succeeded(failed)) return failed;
    for (Table table : {Table::Plain, Table::Obscured}) {
      const int t = Index(table);
      // The clear must come before the rows: Clear drops rows held earlier, so those still present
      // were written after it and must survive.
      if (held_.cleared[t]) {
        failed = table == Table::Plain ? detail::ClearPlainRows(*this) : detail::ClearObscuredRows(*this);
        if (!Succeeded(failed)) break;
      }
      for (const auto& [key, value] : held_.rows[t]) {
        failed = table == Table::Plain ? detail::WritePlainRow(*this, key, value)
                                       : detail::WriteObscuredRow(*this, key, value);
        if (!Succeeded(failed)) break;
      }
      // The break above leaves only the row loop; this one keeps the next table from being tried
      // after a failure.
      if (!Succeeded(failed)) break;
    }
    if (Succeeded(failed)) failed = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (!Succeeded(failed)) {
      const int kept = failed;
      // Some failures, a full disk among them, can make SQLite roll back by itself, so the
      // rollback is sent only while a transaction is open.
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return kept;
    }
    return SQLITE_OK;
  });
  if (!Succeeded(rc)) {
    error = ErrorText(db_, rc);
    return false;
  }
  // Counted before the held set is replaced, for the message below.
  const std::size_t count = held_.rows[0].size() + held_.rows[1].size();
  held_ = HeldChanges{};
  if (outage_) {
    log::Message("storage: " + def_.file.string() + " takes writes again; " + std::to_string(count) +
              " values held in memory are saved");
    outage_ = false;
  }
  return true;
}

bool Database::ReachFile(std::string& error) {
  if (!Reconnect(error)) return false;
  return FlushHeld(error);
}

void Database::NoteHeld(const std::string& error) {
  // Logs once per outage; FlushHeld lifts the flag when the held changes are committed, so a later
  // outage is reported again.
  if (outage_) return;
  outage_ = true;
  log::Error("storage: cannot save to " + def_.file.string() + ": " + error +
             "; keeping new values in memory and trying the file again at each save, they are lost if the game "
             "ends first");
}

bool Database::Finish(int rc, const std::string& what) {
  if (Succeeded(rc)) return true;
  LogFailure(what);
  return false;
}

// An empty value means deletion. True means the change is in the database; false covers both a
// change held for later and one that was refused.
bool Database::Write(Table table, std::string_view key, const std::optional<StoredValue>& value) {
  auto writeRow = [&] {
    return table == Table::Plain ? detail::WritePlainRow(*this, key, value) : detail::WriteObscuredRow(*this, key, value);
  };
  const std::string what = std::string(value ? "storing \"" : "deleting \"").append(key).append("\"");
  if (def_.file.empty()) return Finish(writeRow(), what);
  std::string error;
  // Older changes are flushed first. Otherwise a held value for the same key could overwrite this
  // newer one at a later flush.
  if (ReachFile(error)) {
    const int rc = WithSpaceRetry(writeRow);
    if (Succeeded(rc)) return true;
    // Such a value is reported and not held, because it would make every later replay of the whole
    // batch fail.
    if (IsValueError(rc)) return Finish(rc, what);
    error = ErrorText(db_, rc);
  }
  // The latest change per key wins: saving a key as 1, then 2, then deleting it leaves one entry,
  // the deletion.
  held_.rows[Index(table)].insert_or_assign(std::string(key), value);
  NoteHeld(error);
  return false;
}

bool Database::Clear(Table table) {
  auto clearRows = [&] { return table == Table::Plain ? detail::ClearPlainRows(*this) : detail::ClearObscuredRows(*this); };
  if (def_.file.empty()) return Finish(clearRows(), "deleting every key");
  std::string error;
  if (ReachFile(error)) {
    const int rc = WithSpaceRetry(clearRows);
    if (Succeeded(rc)) return true;
    error = ErrorText(db_, rc);
  }
  // Earlier held rows are void once the table is cleared. Holding a, clearing, then holding b
  // leaves the clear mark and b, and the replay deletes every row before writing b.
  held_.rows[Index(table)].clear();
  held_.cleared[Index(table)] = true;
  NoteHeld(error);
  return false;
}

// Null means no held change for this key, while a pointer to an empty optional means a held
// deletion. A pending clear of the table is not reported here. The pointer refers into the held
// rows and is valid only until that entry is removed.
const std::optional<StoredValue>* Database::Held(Table table, std::string_view key) const {
  const auto& rows = held_.rows[Index(table)];
  auto found = rows.find(key);
  return found != rows.end() ? &found->second : nullptr;
}

}  // namespace engine::storage
