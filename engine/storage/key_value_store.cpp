#include "engine/storage/key_value_store.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/log.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"

namespace engine::storage {
namespace {

// Type tags in the kv table's `type` column; part of the file format, never renumber.
enum Type : int { kInt = 1, kFloat = 2, kString = 3 };

constexpr const char* kHas = "SELECT 1 FROM kv WHERE key = ?1";
constexpr const char* kGet = "SELECT type, value FROM kv WHERE key = ?1";
constexpr const char* kSet = "INSERT OR REPLACE INTO kv(key, type, value) VALUES (?1, ?2, ?3)";
constexpr const char* kDelete = "DELETE FROM kv WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM kv";

bool BindKey(sqlite3_stmt* statement, std::string_view key) { return Database::BindText(statement, 1, key); }

std::string Quoted(std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');
  return quoted;
}

// Runs a write that takes the key and optionally a type and value bound by `bind`.
template <class Bind>
bool Write(const Database& db, const char* sql, std::string_view key, const char* what, Bind bind) {
  auto lock = db.Lock();
  sqlite3_stmt* statement = db.Prepare(sql);
  if (statement == nullptr) return false;
  StatementReset reset(statement);
  if (!BindKey(statement, key) || !bind(statement) || sqlite3_step(statement) != SQLITE_DONE) {
    db.LogFailure(std::string(what) + " " + Quoted(key));
    return false;
  }
  return true;
}

// Looks `key` up and hands the value column to `read` when its type is `type`.
template <class T, class Reader>
T ReadTyped(const Database& db, std::string_view key, int type, T fallback, Reader read) {
  auto lock = db.Lock();
  sqlite3_stmt* statement = db.Prepare(kGet);
  if (statement == nullptr) return fallback;
  StatementReset reset(statement);
  if (!BindKey(statement, key)) return fallback;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return fallback;
  if (rc != SQLITE_ROW) {
    db.LogFailure("reading " + Quoted(key));
    return fallback;
  }
  if (sqlite3_column_int(statement, 0) != type) return fallback;
  return read(statement, fallback);
}

}  // namespace

KeyValueStore::KeyValueStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

KeyValueStore& KeyValueStore::Default() {
  static KeyValueStore store{FollowDefault{}};
  return store;
}

std::shared_ptr<Database> KeyValueStore::Db() const {
  return database_ != nullptr ? database_ : DefaultStores::Current();
}

bool KeyValueStore::HasKey(std::string_view key) const {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  sqlite3_stmt* statement = db->Prepare(kHas);
  if (statement == nullptr) return false;
  StatementReset reset(statement);
  if (!BindKey(statement, key)) return false;
  int rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) db->LogFailure("looking up " + Quoted(key));
  return rc == SQLITE_ROW;
}

bool KeyValueStore::DeleteKey(std::string_view key) {
  return Write(*Db(), kDelete, key, "deleting", [](sqlite3_stmt*) { return true; });
}

bool KeyValueStore::DeleteAll() {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  sqlite3_stmt* statement = db->Prepare(kDeleteAll);
  if (statement == nullptr) return false;
  StatementReset reset(statement);
  if (sqlite3_step(statement) != SQLITE_DONE) {
    db->LogFailure("deleting every key");
    return false;
  }
  return true;
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  return ReadTyped<int>(*Db(), key, kInt, defaultValue, [&](sqlite3_stmt* s, int fallback) {
    if (sqlite3_column_type(s, 1) != SQLITE_INTEGER) return fallback;
    std::int64_t value = sqlite3_column_int64(s, 1);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      log::Warning("storage: int value of " + Quoted(key) + " is out of range; reading the default");
      return fallback;
    }
    return static_cast<int>(value);
  });
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  return ReadTyped<float>(*Db(), key, kFloat, defaultValue, [](sqlite3_stmt* s, float fallback) {
    switch (sqlite3_column_type(s, 1)) {
      case SQLITE_FLOAT:
        return static_cast<float>(sqlite3_column_double(s, 1));
      case SQLITE_NULL:
        // SQLite stores a bound NaN as NULL; a float row holding NULL was a NaN.
        return std::numeric_limits<float>::quiet_NaN();
      default:
        return fallback;
    }
  });
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  return ReadTyped<std::string>(*Db(), key, kString, std::string(defaultValue),
                           [](sqlite3_stmt* s, std::string fallback) {
                             if (sqlite3_column_type(s, 1) != SQLITE_TEXT) return fallback;
                             const unsigned char* text = sqlite3_column_text(s, 1);
                             int size = sqlite3_column_bytes(s, 1);
                             return std::string(reinterpret_cast<const char*>(text), size);
                           });
}

bool KeyValueStore::SetInt(std::string_view key, int value) {
  return Write(*Db(), kSet, key, "storing", [value](sqlite3_stmt* s) {
    return sqlite3_bind_int(s, 2, kInt) == SQLITE_OK && sqlite3_bind_int64(s, 3, value) == SQLITE_OK;
  });
}

bool KeyValueStore::SetFloat(std::string_view key, float value) {
  return Write(*Db(), kSet, key, "storing", [value](sqlite3_stmt* s) {
    return sqlite3_bind_int(s, 2, kFloat) == SQLITE_OK &&
           sqlite3_bind_double(s, 3, static_cast<double>(value)) == SQLITE_OK;
  });
}

bool KeyValueStore::SetString(std::string_view key, std::string_view value) {
  return Write(*Db(), kSet, key, "storing", [value](sqlite3_stmt* s) {
    return sqlite3_bind_int(s, 2, kString) == SQLITE_OK &&
           Database::BindText(s, 3, value);
  });
}

}  // namespace engine::storage
