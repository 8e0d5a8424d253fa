#pragma once
// A SQLite file layer for tests that fails on demand, over the system's own: a disk with only so
// many bytes free (growing any file past that fails with SQLITE_FULL, shrinking or deleting one
// gives the space back), a disk that stays full, a shared-memory index that cannot be created, and
// read-only folders and files as a user other than root meets them (tests run as root, whom file
// modes do not stop), and a process killed at its N-th write. Open a database with
// DatabaseDef::vfs = FaultyVfs::kName and change the switches between steps; one instance at a time.

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include <cstdint>
#include <limits>

namespace engine::storage::testing {

class FaultyVfs {
 public:
  static constexpr const char* kName = "varnhold-faulty";
  static constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();

  FaultyVfs() {
    Instance() = this;
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.pNext = nullptr;
    vfs_.zName = kName;
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + base_->szOsFile;
    vfs_.xOpen = &Open;
    vfs_.xDelete = &Delete;
    sqlite3_vfs_register(&vfs_, 0);
  }
  ~FaultyVfs() {
    sqlite3_vfs_unregister(&vfs_);
    Instance() = nullptr;
  }
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  // Bytes the files may still grow by, in total; kUnlimited: a roomy disk.
  std::int64_t freeBytes = kUnlimited;
  // When true, every growth fails however much was freed (another program takes the space).
  bool full = false;
  // When true, mapping the shared-memory index fails as when its file cannot be created.
  bool failSharedMemory = false;
  // When true, no file can be created or deleted, as in a folder without write permission.
  bool readOnlyFolder = false;
  // When true, database files open for reading only, as files without write permission do.
  bool readOnlyDatabase = false;
  // Writes refused for lack of space so far.
  int fullWrites = 0;
  // Writes that still reach the files. Once they are used up, every later write, truncation,
  // sync and deletion fails and changes nothing: the files hold what a process killed at that
  // write leaves behind (the system keeps what was written before it). kUnlimited: no kill.
  std::int64_t writesBeforeKill = kUnlimited;
  // Writes that reached the files so far.
  std::int64_t writes = 0;

 private:
  struct File {
    sqlite3_file base;  // must come first: SQLite sees this struct as an sqlite3_file
    sqlite3_file* real;
    const char* name;  // null for a temporary file
  };

  static FaultyVfs*& Instance() {
    static FaultyVfs* instance = nullptr;
    return instance;
  }
  static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static sqlite3_int64 SizeOf(sqlite3_file* real) {
    sqlite3_int64 size = 0;
    return real->pMethods->xFileSize(real, &size) == SQLITE_OK ? size : 0;
  }

  static bool Exists(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0;
  }

  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    FaultyVfs& self = *Instance();
    auto* file = reinterpret_cast<File*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->name = name;
    file->base.pMethods = nullptr;
    if (self.readOnlyFolder && name != nullptr && !Exists(name)) {
      // What the system's layer answers when a folder refuses a new file.
      const bool sideFile = (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL)) != 0;
      return sideFile && (flags & SQLITE_OPEN_CREATE) ? SQLITE_READONLY_DIRECTORY : SQLITE_CANTOPEN;
    }
    if (self.readOnlyDatabase && (flags & SQLITE_OPEN_MAIN_DB) && (flags & SQLITE_OPEN_READWRITE)) {
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    int rc = self.base_->xOpen(self.base_, name, file->real, flags, outFlags);
    file->base.pMethods = file->real->pMethods != nullptr ? &Methods() : nullptr;
    return rc;
  }
  static int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    FaultyVfs& self = *Instance();
    if (self.readOnlyFolder || self.Killed()) return SQLITE_IOERR_DELETE;
    struct stat st {};
    if (stat(name, &st) == 0) self.Give(st.st_size);
    return self.base_->xDelete(self.base_, name, syncDir);
  }
  bool Killed() const { return writesBeforeKill == 0; }
  void Give(std::int64_t bytes) {
    if (freeBytes != kUnlimited && bytes > 0) freeBytes += bytes;
  }

  static const sqlite3_io_methods& Methods() {
    static const sqlite3_io_methods methods = {
        3,
        [](sqlite3_file* f) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xClose(real);
        },
        [](sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xRead(real, data, amount, offset);
        },
        [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
          FaultyVfs& self = *Instance();
          sqlite3_file* real = Real(f);
          if (self.Killed()) return SQLITE_IOERR_WRITE;
          const sqlite3_int64 growth = offset + amount - SizeOf(real);
          if (growth > 0 && (self.full || self.freeBytes != kUnlimited)) {
            if (self.full || growth > self.freeBytes) {
              ++self.fullWrites;
              return SQLITE_FULL;
            }
            self.freeBytes -= growth;
          }
          if (self.writesBeforeKill != kUnlimited) --self.writesBeforeKill;
          ++self.writes;
          return real->pMethods->xWrite(real, data, amount, offset);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
          sqlite3_file* real = Real(f);
          if (Instance()->Killed()) return SQLITE_IOERR_TRUNCATE;
          Instance()->Give(SizeOf(real) - size);
          return real->pMethods->xTruncate(real, size);
        },
        [](sqlite3_file* f, int flags) {
          sqlite3_file* real = Real(f);
          if (Instance()->Killed()) return SQLITE_IOERR_FSYNC;
          return real->pMethods->xSync(real, flags);
        },
        [](sqlite3_file* f, sqlite3_int64* size) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xFileSize(real, size);
        },
        [](sqlite3_file* f, int level) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xLock(real, level);
        },
        [](sqlite3_file* f, int level) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xUnlock(real, level);
        },
        [](sqlite3_file* f, int* out) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xCheckReservedLock(real, out);
        },
        [](sqlite3_file* f, int op, void* arg) {
          sqlite3_file* real = Real(f);
          // Growth in chunks and size hints would bypass the accounting of xWrite.
          if (op == SQLITE_FCNTL_SIZE_HINT || op == SQLITE_FCNTL_CHUNK_SIZE) return SQLITE_OK;
          return real->pMethods->xFileControl(real, op, arg);
        },
        [](sqlite3_file* f) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xSectorSize(real);
        },
        [](sqlite3_file* f) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xDeviceCharacteristics(real);
        },
        [](sqlite3_file* f, int page, int pageSize, int extend, void volatile** out) {
          if (Instance()->failSharedMemory) return SQLITE_IOERR_SHMOPEN;
          auto* file = reinterpret_cast<File*>(f);
          if (Instance()->readOnlyFolder && file->name != nullptr && !Exists(std::string(file->name) + "-shm")) {
            return SQLITE_CANTOPEN;
          }
          sqlite3_file* real = Real(f);
          return real->pMethods->xShmMap(real, page, pageSize, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xShmLock(real, offset, n, flags);
        },
        [](sqlite3_file* f) {
          sqlite3_file* real = Real(f);
          real->pMethods->xShmBarrier(real);
        },
        [](sqlite3_file* f, int deleteFlag) {
          sqlite3_file* real = Real(f);
          return real->pMethods->xShmUnmap(real, deleteFlag);
        },
        // No memory-mapped reads: every page goes through xRead above.
        [](sqlite3_file*, sqlite3_int64, int, void** out) {
          *out = nullptr;
          return SQLITE_OK;
        },
        [](sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; },
    };
    return methods;
  }

  sqlite3_vfs* base_ = nullptr;
  sqlite3_vfs vfs_{};
};

}  // namespace engine::storage::testing
