#include "engine/storage/database.h"

#include <sqlite3.h>

#include <limits>
#include <string_view>
#include <unordered_map>

#include "engine/core/log.h"

namespace engine::storage {

struct Database::Statements {
  std::unordered_map<std::string, sqlite3_stmt*> bySql;
};

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS kv("
    "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS obscured("
    "  key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS install("
    "  name TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL) WITHOUT ROWID;";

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
    answer = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

}  // namespace

StatementReset::~StatementReset() {
  if (statement_ == nullptr) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::shared_ptr<Database> Database::Open(const DatabaseDef& def) {
  std::shared_ptr<Database> database(new Database());
  database->statements_ = std::make_unique<Statements>();
  std::string error;
  if (!def.file.empty()) {
    if (database->Setup(def, error)) {
      database->file_ = def.file;
      database->persistent_ = true;
      return database;
    }
    database->CloseConnection();
    log::Error("storage: cannot use the database " + def.file.string() + ": " + error +
               "; keeping stored values in memory for this session only, they will be lost at exit");
  }
  DatabaseDef memory = def;
  memory.file.clear();
  if (!database->Setup(memory, error)) {
    database->CloseConnection();
    log::Error("storage: cannot even open a memory database: " + error + "; nothing will be stored");
  }
  database->file_ = def.file;
  return database;
}

std::shared_ptr<Database> Database::OpenInDirectory(const std::filesystem::path& dir, DatabaseDef def) {
  def.file = dir / kFileName;
  return Open(def);
}

bool Database::Setup(const DatabaseDef& def, std::string& error) {
  const bool onDisk = !def.file.empty();
  const std::string name = onDisk ? def.file.string() : ":memory:";
  int rc = sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    error = ErrorOf(db_);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, def.busyTimeoutMs);

  if (onDisk) {
    // A file that is not a database, or whose pages are damaged, shows up here rather than at open.
    std::string check;
    if (!PragmaText(db_, "PRAGMA quick_check", check)) {
      error = ErrorOf(db_);
      return false;
    }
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
  for (auto& [sql, statement] : statements_->bySql) sqlite3_finalize(statement);
  statements_->bySql.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Database::~Database() { CloseConnection(); }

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
  return sqlite3_bind_text(statement, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

bool Database::BindBlob(sqlite3_stmt* statement, int index, std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  return sqlite3_bind_blob(statement, index, data, static_cast<int>(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
}

void Database::LogFailure(const std::string& what) const {
  const std::string where = persistent_ ? file_.string() : std::string("the memory database");
  log::Warning("storage: " + what + " failed in " + where + ": " + ErrorOf(db_));
}

}  // namespace engine::storage
