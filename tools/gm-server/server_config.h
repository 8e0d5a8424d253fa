#pragma once
// What the development backend answers, per game: its secret key (read from a 0600 file, never
// from the config itself), A/B assignment, game settings, remote settings and quality level.
//
// Config file (JSON):
//   { "games": [ { "gameId": 1, "secretKeyFile": "gm-secret.key",
//                  "abTestId": 0, "abTestGroup": 0, "qualitySetting": 8,
//                  "gameSettings": { "trackProgress": true, ... },
//                  "settings": { "idfaAuthorizationInterval": 3, ... } } ] }
// A relative secretKeyFile is resolved against the config file's folder. "abTestId",
// "qualitySetting", "gameSettings" and "settings" are optional; absent ones are not sent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gmserver {

struct GameConfig {
  std::int32_t gameId = 0;
  std::string secretKey;
  std::optional<std::int32_t> abTestId;
  std::int32_t abTestGroup = 0;
  std::optional<std::int32_t> qualitySetting;
  std::optional<std::string> gameSettingsJson;  // compact JSON text of an object
  std::optional<std::string> settingsJson;      // compact JSON text of an object
};

struct ServerConfig {
  std::vector<GameConfig> games;

  // The game with this id, or nullptr.
  const GameConfig* Find(std::int32_t gameId) const;
};

// Loads the config file; each game's key file must have mode 0600 (see sdk/gm/secret_key_file.h). `secretKeyFileOverride`, when not empty, replaces every game's
// secretKeyFile. False with a message naming the file and the member on any problem.
bool LoadServerConfig(const std::filesystem::path& file, const std::filesystem::path& secretKeyFileOverride,
                      ServerConfig& out, std::string& error);

}  // namespace gmserver
