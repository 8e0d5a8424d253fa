#pragma once
// One connection to the store's database, SQLite or PostgreSQL, behind the same few calls, and a
// pool of them for the store's callers. Statements are written once with "?" for each bound
// value and prepared once per connection.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/gm-server/server_store.h"

namespace gmserver {

// A bound value: NULL, an integer or a text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
// A row as text columns; nullopt for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Runs one statement with `params` bound to its "?"s in order; its rows go to `rows` when given.
  virtual bool Run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows = nullptr) = 0;
  // Runs statements of the store's own text with nothing bound (schema, transaction control).
  virtual bool Script(const std::string& sql) = 0;
  // True when the last failure was a clash with another connection's transaction, so running the
  // transaction again may succeed.
  virtual bool Conflicted() const = 0;
  // Why the last call failed.
  virtual const std::string& LastError() const = 0;
  virtual StoreKind kind() const = 0;
};

// Opens a SQLite file (created when needed); nullptr with a reason.
std::unique_ptr<SqlConnection> OpenSqlite(const std::filesystem::path& file, std::string& error);
// Connects to a PostgreSQL URL; nullptr with a reason that never holds the password.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& url, std::string& error);

// Connections handed out one caller at a time.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::vector<std::unique_ptr<SqlConnection>> connections);
  ~ConnectionPool();

  // A connection held until the lease ends; waits while all are out.
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<SqlConnection> c) : pool_(pool), c_(std::move(c)) {}
    ~Lease() { pool_.Give(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqlConnection& operator*() { return *c_; }
    SqlConnection* operator->() { return c_.get(); }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<SqlConnection> c_;
  };
  Lease Take();

 private:
  void Give(std::unique_ptr<SqlConnection> c);

  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<SqlConnection>> free_;
};

}  // namespace gmserver
