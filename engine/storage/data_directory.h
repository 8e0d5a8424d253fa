#pragma once
// Where the game keeps its files between runs: one folder per install, chosen by the application
// (its --data-dir option) or by the desktop's XDG rules.

#include <filesystem>
#include <string>

namespace engine::storage {

struct DataDirectoryDef {
  // The application's --data-dir; empty means "resolve from the environment".
  std::filesystem::path explicitDir;
  // Folder name below $XDG_DATA_HOME (or ~/.local/share).
  std::string appName = "varnhold";
};

class DataDirectory {
 public:
  // The folder for `def`, without touching the disk: explicitDir, else $XDG_DATA_HOME/appName
  // (only when absolute, as XDG asks), else $HOME/.local/share/appName. Empty when no home is known.
  static std::filesystem::path Resolve(const DataDirectoryDef& def = {});
  // Resolves and creates the folder with its parents; logs an error and returns empty on failure.
  static std::filesystem::path Ensure(const DataDirectoryDef& def = {});
};

}  // namespace engine::storage
