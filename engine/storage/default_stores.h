#pragma once
// The database behind KeyValueStore::Default() and ObscuredStore::Default(). Library code reads
// those statically, so the application says once where they live, and tests swap in a database
// of their own.

#include <filesystem>
#include <memory>

#include "engine/storage/database.h"

namespace engine::storage {

class DefaultStores {
 public:
  // Chooses the folder the defaults open (the application's --data-dir; empty = resolve from the
  // environment). Call before first use; if they are already open they move there at next use.
  static void SetDataDirectory(std::filesystem::path dir);
  // Chooses the durability of the default database; applies from the next open.
  static void SetDurability(Durability durability);
  // Points both defaults at `database` (tests: a store on a temporary folder); null goes back to
  // opening the data directory lazily.
  static void Use(std::shared_ptr<Database> database);
  // The database of the defaults, opened now if needed (in memory when the folder is unusable).
  static std::shared_ptr<Database> Current();
};

}  // namespace engine::storage
