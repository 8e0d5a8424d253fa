#include "engine/storage/database.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <limits>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/storage/write_batch.h"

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

// How a connection opens the file.
enum class Access {
  ReadWrite,  // creates the file and its tables when missing
  ReadOnly,   // reads through the log's side files, which must exist or be creatable
  Immutable,  // reads the main file alone, without side files or locks: a read-only folder
};

// A URI naming `file` with `parameter`; a '?', '#' or '%' in the path stays part of the path.
std::string FileUri(const std::filesystem::path& file, const char* parameter) {
  std::error_code ignored;
  std::filesystem::path full = std::filesystem::absolute(file, ignored);
  if (full.empty()) full = file;
  std::string uri = full.is_absolute() ? "file://" : "file:";
  for (char c : full.string()) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + parameter;
}

// Results that say the file's content is not a sound database; a locked, read-only or unreadable
// file gives others.
bool IsDamage(int rc) { return (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT; }

bool IsLocked(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// Opens the file of `def` (memory when empty) as `access` asks and checks its pages; for writing,
// also sets it up unless it turns out read-only. SQLITE_OK with `db` open, else the failure
// (SQLITE_CORRUPT for pages that fail the check) with `db` null and the reason in `error`.
int OpenConnection(const DatabaseDef& def, Access access, sqlite3*& db, std::string& error) {
  db = nullptr;
  const bool onDisk = !def.file.empty();
  std::string name = onDisk ? def.file.string() : ":memory:";
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (access == Access::ReadOnly) flags = SQLITE_OPEN_READONLY;
  if (access == Access::Immutable) {
    flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    name = FileUri(def.file, "immutable=1");
  }
  if (onDisk && access == Access::ReadWrite && def.createFolder && def.file.has_parent_path()) {
    std::error_code ignored;  // a folder that cannot be made shows up as a file that cannot be opened
    std::filesystem::create_directories(def.file.parent_path(), ignored);
  }
  auto fail = [&](int rc, std::string reason) {
    error = std::move(reason);
    sqlite3_close_v2(db);
    db = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_ERROR;
  };
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, onDisk && !def.vfs.empty() ? def.vfs.c_str() : nullptr);
  if (rc != SQLITE_OK) return fail(rc, ErrorOf(db));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, def.busyTimeoutMs);
  if (onDisk) {
    // A file that is not a database, or whose pages are damaged, shows up here rather than at open.
    std::string check;
    if (!PragmaText(db, "PRAGMA quick_check", check)) return fail(sqlite3_extended_errcode(db), ErrorOf(db));
    if (check != "ok") return fail(SQLITE_CORRUPT, "the file is damaged (" + check + ")");
    if (access != Access::ReadWrite || sqlite3_db_readonly(db, "main") == 1) return SQLITE_OK;
    std::string mode;
    if (!PragmaText(db, "PRAGMA journal_mode=WAL", mode)) return fail(sqlite3_extended_errcode(db), ErrorOf(db));
    if (mode != "wal") {
      // Still crash-safe with a rollback journal, only slower; worth knowing, not worth refusing.
      log::Warning("storage: " + name + " cannot use write-ahead logging, journal mode is " + mode);
    }
    const char* sync = def.durability == Durability::PowerLoss ? "PRAGMA synchronous=FULL"
                                                               : "PRAGMA synchronous=NORMAL";
    std::string ignored;
    if (!PragmaText(db, sync, ignored)) return fail(sqlite3_extended_errcode(db), ErrorOf(db));
  }
  char* message = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message != nullptr ? message : ErrorOf(db);
    sqlite3_free(message);
    return fail(sqlite3_extended_errcode(db), reason);
  }
  return SQLITE_OK;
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
    if (!database->Reconnect(error)) database->NoteHeld(error);
    return database;
  }
  sqlite3* db = nullptr;
  if (OpenConnection(def, Access::ReadWrite, db, error) == SQLITE_OK) {
    database->Adopt(db, false);
  } else {
    log::Error("storage: cannot even open a memory database: " + error + "; nothing will be stored");
  }
  return database;
}

std::shared_ptr<Database> Database::OpenInDirectory(const std::filesystem::path& dir, DatabaseDef def) {
  def.file = dir / kFileName;
  return Open(def);
}

void Database::CloseConnection() {
  for (auto& [sql, statement] : statements_->bySql) sqlite3_finalize(statement);
  statements_->bySql.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  readOnly_ = false;
}

void Database::Adopt(sqlite3* db, bool readOnly) {
  CloseConnection();
  db_ = db;
  readOnly_ = readOnly;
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
  return !def_.file.empty() && db_ != nullptr && !readOnly_ && held_.empty();
}

bool Database::IsReadOnly() const {
  auto lock = Lock();
  return readOnly_;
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
  ReachFile(error);
  return db_ != nullptr && !readOnly_ && held_.empty();
}

bool Database::Reconnect(std::string& error) {
  if (db_ != nullptr && !readOnly_) return true;
  // Twice at most: once more for the fresh file after a damaged one has been moved aside.
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = nullptr;
    int rc = OpenConnection(def_, Access::ReadWrite, db, error);
    if (rc == SQLITE_OK && sqlite3_db_readonly(db, "main") != 1) {
      Adopt(db, false);
      return true;
    }
    if (rc == SQLITE_OK) error = "the file is read-only";
    if (readOnly_) {
      // Still read-only: the connection that reads it stays.
      sqlite3_close_v2(db);
      return false;
    }
    // Saved progress that cannot be written is still worth reading: a read-only folder or a disk
    // too full for the side files takes the immutable form, which needs neither. That form takes
    // no locks, so a file that another program holds locked is not read at all: the immutable
    // form could see that program's writes half done and take them for damage.
    bool movable = true;  // the damage was seen under a lock, never through a half-done write
    for (Access access : {Access::ReadOnly, Access::Immutable}) {
      if (db != nullptr || IsDamage(rc) || IsLocked(rc)) break;
      std::string readError;
      const int readRc = OpenConnection(def_, access, db, readError);
      if (IsLocked(readRc)) break;
      if (IsDamage(readRc)) {
        rc = readRc;
        error = readError;
        movable = access != Access::Immutable;
      }
    }
    if (db != nullptr) {
      Adopt(db, true);
      return false;
    }
    if (!IsDamage(rc) || !movable || !MoveAside(error)) return false;
  }
  return false;
}

bool Database::MoveAside(const std::string& damage) {
  namespace fs = std::filesystem;
  const std::string file = def_.file.string();
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string aside = file + ".damaged-" + stamp;
  std::error_code error;
  for (int n = 2; fs::exists(aside, error) || fs::exists(aside + "-wal", error); ++n) {
    aside = file + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  // The log goes first: a fresh file must never pick up the damaged file's log.
  std::vector<std::pair<std::string, std::string>> moved;
  bool ok = true;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    const std::string from = file + suffix;
    if (suffix[0] != '\0' && !fs::exists(from, error)) continue;
    fs::rename(from, aside + suffix, error);
    if (error) {
      ok = false;
      break;
    }
    moved.emplace_back(from, aside + suffix);
  }
  if (!ok) {
    std::error_code ignored;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) fs::rename(it->second, it->first, ignored);
    if (!outage_) {
      outage_ = true;
      log::Error("storage: " + file + " is damaged (" + damage + ") and cannot be moved aside: " + error.message() +
                 "; keeping new values in memory and trying the file again at each save, they are lost if the game "
                 "ends first");
    }
    return false;
  }
  log::Error("storage: " + file + " is damaged (" + damage + "); moved it aside to " + aside +
             " and starting a fresh store");
  return true;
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

int Database::InTransaction(const std::function<int()>& body) {
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (!Succeeded(rc)) return rc;
  rc = body();
  if (Succeeded(rc)) rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (!Succeeded(rc)) {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }
  return SQLITE_OK;
}

int Database::WriteRow(Table table, std::string_view key, const std::optional<StoredValue>& value) {
  return table == Table::Plain ? detail::WritePlainRow(*this, key, value) : detail::WriteObscuredRow(*this, key, value);
}

bool Database::FlushHeld(std::string& error) {
  if (held_.empty()) return true;
  const int rc = WithSpaceRetry([&] {
    return InTransaction([&] {
      for (Table table : {Table::Plain, Table::Obscured}) {
        const int t = Index(table);
        if (held_.cleared[t]) {
          const int cleared = table == Table::Plain ? detail::ClearPlainRows(*this) : detail::ClearObscuredRows(*this);
          if (!Succeeded(cleared)) return cleared;
        }
        for (const auto& [key, value] : held_.rows[t]) {
          const int written = WriteRow(table, key, value);
          if (!Succeeded(written)) return written;
        }
      }
      return SQLITE_OK;
    });
  });
  if (!Succeeded(rc)) {
    error = ErrorText(db_, rc);
    return false;
  }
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
  if (outage_) return;
  outage_ = true;
  log::Error("storage: cannot save to " + def_.file.string() + ": " + error +
             (readOnly_ ? "; reading the saved values from it, keeping" : "; keeping") +
             " new values in memory and trying the file again at each save, they are lost if the game ends first");
}

bool Database::Finish(int rc, const std::string& what) {
  if (Succeeded(rc)) return true;
  LogFailure(what);
  return false;
}

bool Database::Write(Table table, std::string_view key, const std::optional<StoredValue>& value) {
  auto writeRow = [&] { return WriteRow(table, key, value); };
  const std::string what = std::string(value ? "storing \"" : "deleting \"").append(key).append("\"");
  if (def_.file.empty()) return Finish(writeRow(), what);
  std::string error;
  if (ReachFile(error)) {
    const int rc = WithSpaceRetry(writeRow);
    if (Succeeded(rc)) return true;
    if (IsValueError(rc)) return Finish(rc, what);
    error = ErrorText(db_, rc);
  }
  held_.rows[Index(table)].insert_or_assign(std::string(key), value);
  NoteHeld(error);
  return false;
}

bool Database::Commit(WriteBatch& batch) {
  std::vector<WriteBatch::Change> changes = std::exchange(batch.changes_, {});
  std::vector<std::function<void()>> committed = std::exchange(batch.committed_, {});
  const bool durable = [&] {
    if (changes.empty()) return true;
    auto lock = Lock();
    auto writeAll = [&] {
      return InTransaction([&] {
        for (const WriteBatch::Change& change : changes) {
          const int rc = WriteRow(change.table, change.key, change.value);
          if (!Succeeded(rc)) return rc;
        }
        return SQLITE_OK;
      });
    };
    const std::string what = "storing a batch of " + std::to_string(changes.size()) + " values";
    if (def_.file.empty()) return Finish(writeAll(), what);
    std::string error;
    if (ReachFile(error)) {
      const int rc = WithSpaceRetry(writeAll);
      if (Succeeded(rc)) return true;
      // Held, it would fail again with every later write: the whole batch is refused instead.
      if (IsValueError(rc)) return Finish(rc, what);
      error = ErrorText(db_, rc);
    }
    // Held whole: the held changes go into the file together, in one transaction.
    for (WriteBatch::Change& change : changes) {
      held_.rows[Index(change.table)].insert_or_assign(std::move(change.key), std::move(change.value));
    }
    NoteHeld(error);
    return false;
  }();
  for (const std::function<void()>& action : committed) {
    if (action) action();
  }
  return durable;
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
