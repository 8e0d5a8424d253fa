#pragma once
// A key-value store whose values are masked on disk and checked for tampering: each value is
// sealed with a random per-install key together with its key name and type, so an edited, moved
// or damaged value reads as absent (with a warning) instead of as a forged number.
//
// It shares the database file of the plain store but keeps its own table, so DeleteAll of either
// leaves the other alone. Sets report whether the file took them, as in the plain store: a value
// the file did not take is held in memory (unmasked, like any value in use) until it does.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine::storage {

class Database;
struct StoredValue;

class ObscuredStore {
 public:
  // A store on `database`; the install key is made on first write and kept in the same file.
  explicit ObscuredStore(std::shared_ptr<Database> database);

  // The process-wide store, on the same database as KeyValueStore::Default().
  static ObscuredStore& Default();

  // True when every value written so far is in the file (false while some are held in memory).
  bool IsDurable() const;
  // Tries the file again and saves what is held in memory; returns IsDurable().
  bool Flush();

  // True when `key` holds a value that passes the integrity check.
  bool HasKey(std::string_view key) const;
  // Removes `key`; true once the file has the change (also when it was absent).
  bool DeleteKey(std::string_view key);
  // Removes every key of this store; the install key stays. True once in the file.
  bool DeleteAll();

  // The int under `key`; `defaultValue` when absent, of another type, or failing the check.
  int GetInt(std::string_view key, int defaultValue = 0) const;
  // The float under `key`; `defaultValue` when absent, of another type, or failing the check.
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  // The string under `key`; `defaultValue` when absent, of another type, or failing the check.
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;
  // The bool under `key`; `defaultValue` when absent, of another type, or failing the check.
  bool GetBool(std::string_view key, bool defaultValue = false) const;
  // The 64-bit integer under `key`; `defaultValue` when absent, of another type, or failing the check.
  std::int64_t GetLong(std::string_view key, std::int64_t defaultValue = 0) const;

  // Stores an int under `key`, replacing any value; true once in the file.
  bool SetInt(std::string_view key, int value);
  // Stores a float under `key`, replacing any value; true once in the file.
  bool SetFloat(std::string_view key, float value);
  // Stores a string under `key`, replacing any value; true once in the file.
  bool SetString(std::string_view key, std::string_view value);
  // Stores a bool under `key`, replacing any value; true once in the file.
  bool SetBool(std::string_view key, bool value);
  // Stores a 64-bit integer under `key`, replacing any value; true once in the file.
  bool SetLong(std::string_view key, std::int64_t value);

 private:
  struct FollowDefault {};
  explicit ObscuredStore(FollowDefault) {}
  std::shared_ptr<Database> Db() const;
  bool Store(std::string_view key, const StoredValue& value);
  // The plain bytes of `key` when it holds a sound value of `type`.
  bool Load(std::string_view key, int type, std::string& plain) const;

  // Null for the process-wide store, which asks DefaultStores on every call.
  std::shared_ptr<Database> database_;
};

}  // namespace engine::storage
