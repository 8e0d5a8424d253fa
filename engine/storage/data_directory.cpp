/*
 * Chooses the folder for the game's files from an explicit option, then XDG_DATA_HOME, then the
 * user's home, and can create it. Resolve only computes a path; Ensure builds on it and reports
 * failures in the log. An empty path means failure in both.
 */
#include "engine/storage/data_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "engine/core/log.h"

namespace engine::storage {
namespace {

std::filesystem::path HomeDirectory() {
  // An empty or relative HOME is treated like a missing one.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // Services and some sandboxes run without HOME; the password database still knows the folder.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup can return 0 and still find no user, so the result pointer is checked too. Its
  // strings live in buffer; the returned path copies them.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::filesystem::path DataDirectory::Resolve(const DataDirectoryDef& def) {
  if (!def.explicitDir.empty()) return def.explicitDir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / def.appName;
  }
  std::filesystem::path home = HomeDirectory();
  if (home.empty()) return {};
  return home / ".local" / "share" / def.appName;
}

std::filesystem::path DataDirectory::Ensure(const DataDirectoryDef& def) {
  std::filesystem::path dir = Resolve(def);
  if (dir.empty()) {
    log::Error("storage: no data directory: neither --data-dir, XDG_DATA_HOME nor a home folder is set");
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // The second test catches a path that exists but is not a folder even when creation set no
  // error.
  if (error || !std::filesystem::is_directory(dir, error)) {
    log::Error("storage: cannot create the data directory " + dir.string() + ": " +
               (error ? error.message() : std::string("a file of that name is in the way")));
    return {};
  }
  return dir;
}

}  // namespace engine::storage
