#pragma once
// Changes to both stores of one database that are written together: Database::Commit puts every
// change of a batch into the file in one transaction, or none of them. A batch the file does not
// take is held in memory whole, like a single write (reads see it), and goes into the file whole
// with the next write or Flush that reaches it. A kill of the process leaves the file with all of
// a batch or nothing of it.
//
// The typed changes take the types, encodings and masking of the stores they name:
//   WriteBatch batch;
//   batch.Plain().SetInt("level", 3);
//   batch.Obscured().SetInt("coins", 120);
//   DefaultStores::Current()->Commit(batch);

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/database.h"

namespace engine::storage {

class WriteBatch {
 public:
  // Changes of KeyValueStore's keys, with its types.
  class PlainChanges {
   public:
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);

   private:
    friend class WriteBatch;
    explicit PlainChanges(WriteBatch& batch) : batch_(batch) {}
    WriteBatch& batch_;
  };
  // Changes of ObscuredStore's keys, with its types; masked when written to the file.
  class ObscuredChanges {
   public:
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void SetBool(std::string_view key, bool value);
    void SetLong(std::string_view key, std::int64_t value);
    void DeleteKey(std::string_view key);

   private:
    friend class WriteBatch;
    explicit ObscuredChanges(WriteBatch& batch) : batch_(batch) {}
    WriteBatch& batch_;
  };

  struct Change {
    Table table;
    std::string key;
    std::optional<StoredValue> value;  // nullopt removes the key
  };

  // The plain store's part of the batch.
  PlainChanges Plain() { return PlainChanges(*this); }
  // The obscured store's part of the batch.
  ObscuredChanges Obscured() { return ObscuredChanges(*this); }
  // Adds a change of one row (nullopt removes it); a later change of the same key wins.
  void Add(Table table, std::string_view key, std::optional<StoredValue> value) {
    changes_.push_back({table, std::string(key), std::move(value)});
  }
  // Runs `action` once the batch is committed (in the file or held in memory), after the lock
  // over the database is released, so it may write again.
  void OnCommitted(std::function<void()> action) { committed_.push_back(std::move(action)); }

  const std::vector<Change>& changes() const { return changes_; }
  bool empty() const { return changes_.empty(); }

 private:
  friend class Database;
  std::vector<Change> changes_;
  std::vector<std::function<void()>> committed_;
};

}  // namespace engine::storage
