/*
 * Keeps one process-wide database for the default stores and opens it on the first request. The
 * setters only record what the next open will use, or replace the cached database; Current()
 * builds the definition, opens it and caches the result. One mutex covers all of this, so threads
 * that ask first at the same time get the same database.
 */
#include "engine/storage/default_stores.h"

#include <mutex>

#include "engine/core/log.h"
#include "engine/storage/data_directory.h"

namespace engine::storage {
namespace {

struct State {
  std::mutex mutex;
  std::filesystem::path dataDir;
  Durability durability = Durability::ProcessCrash;
  std::shared_ptr<Database> database;
};

// A local static is built on first call, so static objects elsewhere may use the defaults during
// their own start-up.
State& Shared() {
  static State state;
  return state;
}

DataDirectoryDef DirectoryDef(std::filesystem::path dir) {
  DataDirectoryDef def;
  def.explicitDir = std::move(dir);
  return def;
}

}  // namespace

void DefaultStores::SetDataDirectory(std::filesystem::path dir) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.dataDir = std::move(dir);
  // Makes the next Current() open the new folder. Holders of the old pointer keep that database
  // alive.
  state.database.reset();
}

void DefaultStores::SetDurability(Durability durability) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.durability = durability;
}

void DefaultStores::Use(std::shared_ptr<Database> database) {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  state.database = std::move(database);
}

std::shared_ptr<Database> DefaultStores::Current() {
  State& state = Shared();
  std::lock_guard lock(state.mutex);
  if (state.database == nullptr) {
    DatabaseDef def;
    def.durability = state.durability;
    const DataDirectoryDef dirDef = DirectoryDef(state.dataDir);
    std::filesystem::path dir = DataDirectory::Ensure(dirDef);
    // A folder that cannot be made now (a full disk, say) is tried again with every write.
    if (dir.empty()) dir = DataDirectory::Resolve(dirDef);
    if (dir.empty()) {
      // The file stays empty on this path, which makes Open() return a memory database.
      log::Error("storage: keeping stored values in memory for this session only, they will be lost at exit");
    } else {
      def.file = dir / Database::kFileName;
      def.createFolder = true;
    }
    state.database = Database::Open(def);
  }
  return state.database;
}

}  // namespace engine::storage
