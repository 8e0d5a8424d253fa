/*
 * Maps typed get, set and delete calls onto rows of the kv table, where each row pairs a type tag
 * with a value in one of SQLite's own storage classes. Setters, deletes and batch changes turn
 * their argument into a StoredValue, or nullopt for a delete, and hand it to Database or
 * WriteBatch; the SQL that changes the table is in the two detail functions. Reads look at values
 * held in memory before the file, so callers see their latest write even when it is not saved yet.
 * Calls on keys hold the database lock until they return.
 */
#include "engine/storage/key_value_store.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "engine/core/log.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/write_batch.h"

namespace engine::storage {
namespace {

// Type tags in the kv table's `type` column; part of the file format, never renumber.
enum Type : int { kInt = 1, kFloat = 2, kString = 3 };

constexpr const char* kHas = "SELECT 1 FROM kv WHERE key = ?1";
constexpr const char* kGet = "SELECT type, value FROM kv WHERE key = ?1";
// Relies on `key` being unique in the table: the conflict is what drops the old row, tag and value
// together. A key set to int 5 and then to a string ends up with tag 3 only.
constexpr const char* kSet = "INSERT OR REPLACE INTO kv(key, type, value) VALUES (?1, ?2, ?3)";
constexpr const char* kDelete = "DELETE FROM kv WHERE key = ?1";
constexpr const char* kDeleteAll = "DELETE FROM kv";

StoredValue IntValue(int value) { return StoredValue::OfInteger(kInt, value); }
// Held the way the file keeps it, so a NaN reads back the same from either.
StoredValue FloatValue(float value) {
  // Widening to double loses nothing, so the cast back in GetFloat gives the same float: 0.1f is
  // kept as roughly 0.100000001490116.
  return std::isnan(value) ? StoredValue::OfNull(kFloat) : StoredValue::OfReal(kFloat, value);
}
StoredValue StringValue(std::string_view value) { return StoredValue::OfText(kString, std::string(value)); }

bool BindKey(sqlite3_stmt* statement, std::string_view key) { return Database::BindText(statement, 1, key); }

std::string Quoted(std::string_view key) {
  std::string quoted;
  quoted.reserve(key.size() + 2);
  quoted.append(1, '"').append(key).append(1, '"');
  return quoted;
}

// Gives a code for a null statement from Prepare: the connection's latest error, or
// SQLITE_CANTOPEN when there is no connection. Call it right after the failure, since another
// SQLite call may overwrite that error.
int FailureOf(const Database& db) { return db.Handle() != nullptr ? sqlite3_errcode(db.Handle()) : SQLITE_CANTOPEN; }

// Fills parameters 2 and 3 of kSet; the key, parameter 1, is bound by the caller.
bool BindValue(sqlite3_stmt* s, const StoredValue& v) {
  if (sqlite3_bind_int(s, 2, v.type) != SQLITE_OK) return false;
  switch (v.kind) {
    case StoredValue::Kind::Integer:
      return sqlite3_bind_int64(s, 3, v.integer) == SQLITE_OK;
    case StoredValue::Kind::Real:
      return sqlite3_bind_double(s, 3, v.real) == SQLITE_OK;
    case StoredValue::Kind::Text:
      return Database::BindText(s, 3, v.text);
    case StoredValue::Kind::Null:
      break;
  }
  // Bound explicitly because sqlite3_reset keeps earlier bindings, and a reused statement could
  // otherwise write the previous value.
  return sqlite3_bind_null(s, 3) == SQLITE_OK;
}

// The row of `key`, from the values held in memory first, then from the file; nullopt when
// absent or not readable as any type. Call with the database lock held.
std::optional<StoredValue> Lookup(const Database& db, std::string_view key) {
  // Three outcomes: a null pointer means nothing is held for this key, an empty optional means a
  // held delete, and a filled one is the newest value. The last two both override the file.
  if (const std::optional<StoredValue>* held = db.Held(Table::Plain, key)) return *held;
  // A held clear makes every row in the file count as gone. It is tested after Held so that keys
  // written since the clear are still found.
  if (db.HeldCleared(Table::Plain)) return std::nullopt;
  sqlite3_stmt* statement = db.Prepare(kGet);
  if (statement == nullptr) return std::nullopt;
  StatementReset reset(statement);
  if (!BindKey(statement, key)) return std::nullopt;
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    db.LogFailure("reading " + Quoted(key));
    return std::nullopt;
  }
  const int type = sqlite3_column_int(statement, 0);
  // The kind comes from how SQLite stored the value, not from the tag, so the getters check both.
  switch (sqlite3_column_type(statement, 1)) {
    case SQLITE_INTEGER:
      return StoredValue::OfInteger(type, sqlite3_column_int64(statement, 1));
    case SQLITE_FLOAT:
      return StoredValue::OfReal(type, sqlite3_column_double(statement, 1));
    case SQLITE_TEXT: {
      // Copied with an explicit length, so embedded zero bytes survive and the result does not
      // depend on SQLite's buffer, which is gone once the statement is reset. The text is fetched
      // before its byte count so that the count matches this form of it.
      const unsigned char* text = sqlite3_column_text(statement, 1);
      return StoredValue::OfText(
          type, std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(statement, 1))));
    }
    case SQLITE_NULL:
      return StoredValue::OfNull(type);
    default:
      return std::nullopt;  // no type of this store is kept as a blob
  }
}

}  // namespace

// Upserts the row, or deletes it when `value` is nullopt. Success is SQLITE_DONE, not SQLITE_OK,
// also when the deleted key was absent.
int detail::WritePlainRow(const Database& db, std::string_view key, const std::optional<StoredValue>& value) {
  sqlite3_stmt* statement = db.Prepare(value ? kSet : kDelete);
  if (statement == nullptr) return FailureOf(db);
  StatementReset reset(statement);
  // Any failed bind is reported as SQLITE_TOOBIG, whatever its own code, and nothing is stepped,
  // so the row in the file stays as it was.
  if (!BindKey(statement, key) || (value && !BindValue(statement, *value))) return SQLITE_TOOBIG;
  return sqlite3_step(statement);
}

int detail::ClearPlainRows(const Database& db) {
  sqlite3_stmt* statement = db.Prepare(kDeleteAll);
  if (statement == nullptr) return FailureOf(db);
  StatementReset reset(statement);
  return sqlite3_step(statement);
}

KeyValueStore::KeyValueStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

KeyValueStore& KeyValueStore::Default() {
  // Built without a database, so it caches none: a later change in DefaultStores reaches
  // references already handed out.
  static KeyValueStore store{FollowDefault{}};
  return store;
}

std::shared_ptr<Database> KeyValueStore::Db() const {
  return database_ != nullptr ? database_ : DefaultStores::Current();
}

bool KeyValueStore::IsDurable() const { return Db()->IsDurable(); }

bool KeyValueStore::Flush() { return Db()->Flush(); }

bool KeyValueStore::HasKey(std::string_view key) const {
  // Declared before the lock, here and in the other methods: locals are destroyed in reverse
  // order, so the lock is released while the database is still alive, even if the defaults were
  // switched during the call.
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return Lookup(*db, key).has_value();
}

bool KeyValueStore::DeleteKey(std::string_view key) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Plain, key, std::nullopt);
}

bool KeyValueStore::DeleteAll() {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Clear(Table::Plain);
}

int KeyValueStore::GetInt(std::string_view key, int defaultValue) const {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  std::optional<StoredValue> row = Lookup(*db, key);
  if (!row || row->type != kInt) return defaultValue;
  if (row->kind != StoredValue::Kind::Integer) return defaultValue;
  // The file holds 64-bit integers. With a 32-bit int, 3000000000 is above 2147483647 and gives
  // the default instead of a wrapped negative number.
  if (row->integer < std::numeric_limits<int>::min() || row->integer > std::numeric_limits<int>::max()) {
    log::Warning("storage: int value of " + Quoted(key) + " is out of range; reading the default");
    return defaultValue;
  }
  return static_cast<int>(row->integer);
}

float KeyValueStore::GetFloat(std::string_view key, float defaultValue) const {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  std::optional<StoredValue> row = Lookup(*db, key);
  if (!row || row->type != kFloat) return defaultValue;
  if (row->kind == StoredValue::Kind::Real) return static_cast<float>(row->real);
  // SQLite stores a bound NaN as NULL; a float row holding NULL was a NaN.
  if (row->kind == StoredValue::Kind::Null) return std::numeric_limits<float>::quiet_NaN();
  return defaultValue;
}

std::string KeyValueStore::GetString(std::string_view key, std::string_view defaultValue) const {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  std::optional<StoredValue> row = Lookup(*db, key);
  if (!row || row->type != kString) return std::string(defaultValue);
  if (row->kind != StoredValue::Kind::Text) return std::string(defaultValue);
  // Lookup returned a copy, so moving out of it leaves any value held in memory intact.
  return std::move(row->text);
}

bool KeyValueStore::SetInt(std::string_view key, int value) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Plain, key, IntValue(value));
}

bool KeyValueStore::SetFloat(std::string_view key, float value) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Plain, key, FloatValue(value));
}

bool KeyValueStore::SetString(std::string_view key, std::string_view value) {
  std::shared_ptr<Database> db = Db();
  auto lock = db->Lock();
  return db->Write(Table::Plain, key, StringValue(value));
}

// Batch changes use the same value helpers as the direct setters, so the getters cannot tell which
// way a row was written.
void WriteBatch::PlainChanges::SetInt(std::string_view key, int value) { batch_.Add(Table::Plain, key, IntValue(value)); }
void WriteBatch::PlainChanges::SetFloat(std::string_view key, float value) {
  batch_.Add(Table::Plain, key, FloatValue(value));
}
void WriteBatch::PlainChanges::SetString(std::string_view key, std::string_view value) {
  batch_.Add(Table::Plain, key, StringValue(value));
}
void WriteBatch::PlainChanges::DeleteKey(std::string_view key) { batch_.Add(Table::Plain, key, std::nullopt); }

}  // namespace engine::storage
