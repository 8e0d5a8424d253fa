#pragma once
// Where the backend is and who this game is to it: base address, game id and secret key. They are
// settings, never code: a JSON file (by default config/gm.json at the project root)
//   { "baseUrl": "http://127.0.0.1:8787/tracker", "gameId": 1, "secretKeyFile": "gm-secret.key" }
// overridden member by member by VARNHOLD_GM_URL, VARNHOLD_GM_GAME_ID and VARNHOLD_GM_SECRET_KEY
// (the key itself, for deployments and CI); the three variables alone are enough. A relative
// secretKeyFile is found in the game's data directory; the file must have mode 0600. Errors never
// hold the key.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace KelvoGM {

struct GmConnectionSettings {
  std::string baseUrl;
  std::int32_t gameId = 0;
  std::string secretKey;
};

// Inputs of LoadGmConnectionSettings; tests replace the environment.
struct GmConnectionSettingsDef {
  std::filesystem::path file{};           // the settings file; empty: none (environment only)
  bool fileMayBeAbsent = false;           // a file that does not exist counts as none
  std::filesystem::path dataDirectory{};  // where a relative secretKeyFile lives
  std::function<std::optional<std::string>(const std::string&)> getEnv{};  // empty: the process environment
};

// Reads the file, applies the environment, reads the key file. False with the reason in `error`
// when the file is unreadable or malformed, the key file is refused, or a value is missing.
bool LoadGmConnectionSettings(const GmConnectionSettingsDef& def, GmConnectionSettings& out, std::string& error);

}  // namespace KelvoGM
