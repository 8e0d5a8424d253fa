#pragma once
// The platform key-value store: typed int, float and string values that survive restarts and
// crashes. A key holds one value of one type; reading it as another type, or reading an absent
// key, gives the caller's default. Every set is committed before it returns.

#include <memory>
#include <string>
#include <string_view>

namespace engine::storage {

class Database;

class KeyValueStore {
 public:
  // A store on `database` (shared with the obscured store of the same file).
  explicit KeyValueStore(std::shared_ptr<Database> database);

  // The process-wide store that library code reads; opened on the data directory at first use
  // (see DefaultStores for choosing the folder or replacing it in tests).
  static KeyValueStore& Default();

  // True when every value written so far is in the file (false while some are held in memory).
  bool IsDurable() const;
  // Tries the file again and saves what is held in memory; returns IsDurable().
  bool Flush();

  // True when `key` holds a value of any type.
  bool HasKey(std::string_view key) const;
  // Removes `key`; true once the file has the change (also when it was absent).
  bool DeleteKey(std::string_view key);
  // Removes every key of this store (the obscured store is separate); true once in the file.
  bool DeleteAll();

  // The int under `key`, or `defaultValue` when absent or stored with another type.
  int GetInt(std::string_view key, int defaultValue = 0) const;
  // The float under `key`, or `defaultValue` when absent or stored with another type.
  float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
  // The string under `key`, or `defaultValue` when absent or stored with another type.
  std::string GetString(std::string_view key, std::string_view defaultValue = "") const;

  // Stores an int under `key`, replacing any value; true once in the file.
  bool SetInt(std::string_view key, int value);
  // Stores a float under `key`, replacing any value; true once in the file.
  bool SetFloat(std::string_view key, float value);
  // Stores a string under `key`, replacing any value; true once in the file.
  bool SetString(std::string_view key, std::string_view value);

 private:
  struct FollowDefault {};
  explicit KeyValueStore(FollowDefault) {}
  std::shared_ptr<Database> Db() const;

  // Null for the process-wide store, which asks DefaultStores on every call.
  std::shared_ptr<Database> database_;
};

}  // namespace engine::storage
