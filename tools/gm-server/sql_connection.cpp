/*
 * Runs the store's SQL on SQLite or PostgreSQL through one interface and lends the connections out
 * through a pool. Run looks its statement up by SQL text, prepares it on first use, binds the
 * values and copies the rows out as text. A failing call returns false and leaves its reason and
 * conflict flag in the connection, where the next failure overwrites them. The open functions hand
 * out a connection only once its session settings have been applied.
 */
#include "tools/gm-server/sql_connection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstring>
#include <map>

namespace gmserver {

namespace {

// Owns the database handle and the statements prepared on it. The handle is opened without
// SQLite's own mutex, so only one thread at a time may use this object; a pool lease gives that.
class SqliteConnection : public SqlConnection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override {
    // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
    // statements.
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  // Rows are appended to `rows`, which is not cleared first, and those read before a failure stay
  // in it.
  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override {
    sqlite3_stmt* stmt = Prepared(sql);
    if (!stmt) return false;
    sqlite3_reset(stmt);
    // Bindings survive a reset. Without the clear, a placeholder given no value this time would
    // keep the previous call's value instead of being NULL.
    sqlite3_clear_bindings(stmt);
    int index = 0;
    bool ok = true;
    for (const SqlValue& v : params) {
      // SQLite numbers parameters from 1, so the index moves before it is used.
      ++index;
      if (const auto* i = std::get_if<std::int64_t>(&v)) {
        ok = ok && sqlite3_bind_int64(stmt, index, *i) == SQLITE_OK;
      } else if (const auto* t = std::get_if<std::string>(&v)) {
        ok = ok && sqlite3_bind_text(stmt, index, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT) == SQLITE_OK;
      } else {
        ok = ok && sqlite3_bind_null(stmt, index) == SQLITE_OK;
      }
    }
    if (!ok) return Fail(SQLITE_ERROR);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // Unwanted rows are still stepped over, so the loop ends only at SQLITE_DONE or an error.
      if (!rows) continue;
      SqlRow& row = rows->emplace_back();
      for (int col = 0; col < sqlite3_column_count(stmt); ++col) {
        if (sqlite3_column_type(stmt, col) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          // The text is fetched before its length: fetching converts the column, so an integer 42
          // becomes "42" and the byte count is then 2.
          const unsigned char* text = sqlite3_column_text(stmt, col);
          row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
        }
      }
    }
    // A cached statement left unreset could keep its read transaction open and hold up other
    // connections.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || Fail(rc);
  }

  bool Script(const std::string& sql) override {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      conflicted_ = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
      error_ = message ? message : sqlite3_errstr(rc);
    }
    sqlite3_free(message);
    return rc == SQLITE_OK;
  }
  bool Conflicted() const override { return conflicted_; }
  const std::string& LastError() const override { return error_; }
  StoreKind kind() const override { return StoreKind::Sqlite; }

 private:
  sqlite3_stmt* Prepared(const std::string& sql) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      Fail(sqlite3_errcode(db_));
      return nullptr;
    }
    return prepared_.emplace(sql, stmt).first->second;
  }
  bool Fail(int rc) {
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // gives 517 & 0xff = 5, which is SQLITE_BUSY.
    conflicted_ = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    error_ = sqlite3_errmsg(db_);
    return false;
  }

  sqlite3* db_;
  // Keyed by the full SQL text and kept until the connection closes, so values belong in `params`:
  // text built per value would add an entry each time.
  std::map<std::string, sqlite3_stmt*> prepared_;
  bool conflicted_ = false;
  std::string error_;
};

// "?" placeholders as PostgreSQL's "$1", "$2", ... (the store's statements hold no "?" in quotes).
std::string NumberPlaceholders(const std::string& sql) {
  // "a = ? AND b = ?" becomes "a = $1 AND b = $2".
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PostgresConnection : public SqlConnection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override {
    if (!Connected()) return false;
    const std::string* name = Prepared(sql);
    if (!name) return false;
    // `values` points into these strings, so the vector gets its full size up front and must
    // outlive the execution.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* v = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*v);
      } else if (const auto* t = std::get_if<std::string>(&params[i])) {
        texts[i] = *t;
      } else {
        // The pointer stays null, which libpq sends as SQL NULL; an empty string gets a real
        // pointer and stays distinct from it.
        continue;
      }
      values[i] = texts[i].c_str();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    // The null formats argument sends every parameter as text and the final 0 asks for text
    // results, so rows look the same as SQLite's.
    PGresult* res = PQexecPrepared(conn_, name->c_str(), static_cast<int>(params.size()), values.data(),
                                   lengths.data(), nullptr, 0);
    const bool ok = Check(res);
    if (ok && rows) {
      for (int r = 0; r < PQntuples(res); ++r) {
        SqlRow& row = rows->emplace_back();
        for (int c = 0; c < PQnfields(res); ++c) {
          if (PQgetisnull(res, r, c)) {
            row.emplace_back();
          } else {
            row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<std::size_t>(PQgetlength(res, r, c))));
          }
        }
      }
    }
    PQclear(res);
    return ok;
  }

  bool Script(const std::string& sql) override {
    if (!Connected()) return false;
    PGresult* res = PQexec(conn_, sql.c_str());
    const bool ok = Check(res);
    PQclear(res);
    return ok;
  }
  bool Conflicted() const override { return conflicted_; }
  const std::string& LastError() const override { return error_; }
  StoreKind kind() const override { return StoreKind::Postgres; }

 private:
  // False when the connection is lost and cannot be made again now.
  bool Connected() {
    // This is libpq's last known status and sends nothing. A dropped link therefore fails one call
    // first, and the next call reconnects here.
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    PQreset(conn_);
    // Prepared statements live in the server session that ended, so the remembered names no longer
    // exist there.
    prepared_.clear();
    if (PQstatus(conn_) == CONNECTION_OK) return true;
    conflicted_ = false;
    error_ = PQerrorMessage(conn_);
    return false;
  }
  const std::string* Prepared(const std::string& sql) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return &it->second;
    // Names run s0, s1, s2. The map only grows or is emptied along with its session, so its size
    // is always an unused number; a failed prepare adds nothing and its name is used again.
    std::string name = "s" + std::to_string(prepared_.size());
    PGresult* res = PQprepare(conn_, name.c_str(), NumberPlaceholders(sql).c_str(), 0, nullptr);
    const bool ok = Check(res);
    PQclear(res);
    if (!ok) return nullptr;
    return &prepared_.emplace(sql, std::move(name)).first->second;
  }
  bool Check(PGresult* res) {
    const ExecStatusType status = PQresultStatus(res);
    if (res && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) return true;
    // A null result, as when memory runs out, carries no SQLSTATE: it counts as no conflict and
    // its message comes from the connection.
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    // Serialization failure and deadlock: the transaction lost to another and may run again.
    conflicted_ = state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
    error_ = res ? PQresultErrorMessage(res) : PQerrorMessage(conn_);
    return false;
  }

  PGconn* conn_;
  std::map<std::string, std::string> prepared_;
  bool conflicted_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::filesystem::path& file, std::string& error) {
  const std::string name = file.string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    error = "cannot open database " + name + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // A failed open usually still yields a handle, which holds the message and must be closed;
    // closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // A locked database is retried for up to 5000 ms before a call fails as busy and Conflicted()
  // turns true.
  sqlite3_busy_timeout(db, 5000);
  auto c = std::make_unique<SqliteConnection>(db);
  // SQLite keeps the foreign key setting per connection, not in the file, so it has to be set at
  // each open.
  if (!c->Script("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;")) {
    error = "cannot set up database " + name + ": " + c->LastError();
    return nullptr;
  }
  return c;
}

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    error = "cannot connect to " + MaskDbPassword(url) + ": " + (conn ? PQerrorMessage(conn) : "out of memory");
    while (!error.empty() && error.back() == '\n') error.pop_back();
    // libpq requires PQfinish even for a connection that failed, and the message has to be copied
    // before it.
    PQfinish(conn);
    return nullptr;
  }
  auto c = std::make_unique<PostgresConnection>(conn);
  // Warnings such as "relation already exists, skipping" are not the log's business.
  if (!c->Script("SET client_min_messages = warning")) {
    error = "cannot set up " + MaskDbPassword(url) + ": " + c->LastError();
    return nullptr;
  }
  return c;
}

ConnectionPool::ConnectionPool(std::vector<std::unique_ptr<SqlConnection>> connections)
    : free_(std::move(connections)) {}
ConnectionPool::~ConnectionPool() = default;

// Waits without a time limit. A caller that holds the pool's only connection and takes again would
// wait for itself forever.
ConnectionPool::Lease ConnectionPool::Take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<SqlConnection> c = std::move(free_.back());
  free_.pop_back();
  return Lease(*this, std::move(c));
}

// Called as a lease ends, so the pool must outlive its leases. The lock is released before the
// notify, letting the woken thread take the mutex at once.
void ConnectionPool::Give(std::unique_ptr<SqlConnection> c) {
  if (!c) return;
  {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(c));
  }
  freed_.notify_one();
}

}  // namespace gmserver
