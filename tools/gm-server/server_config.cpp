/*
 * Turns the JSON config file into one GameConfig per entry of "games", checking each entry as it
 * goes. LoadServerConfig passes the optional members through two small readers, uses Find on the
 * entries gathered so far to catch repeated ids, then settles which key file to read. The readers
 * and the key file reader supply a message, and the loader puts the file and array index in front
 * of it. The first problem ends the load, and the caller's config is replaced only after every
 * game has passed.
 */
#include "tools/gm-server/server_config.h"

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sdk/gm/secret_key_file.h"

namespace gmserver {

// The pointer leads into the games vector, so it holds only while that vector is neither changed
// nor destroyed.
const GameConfig* ServerConfig::Find(std::int32_t gameId) const {
  for (const GameConfig& g : games)
    if (g.gameId == gameId) return &g;
  return nullptr;
}

namespace {

// An absent or null member counts as success and leaves out untouched; a caller that requires the
// member must test the optional itself.
bool ReadInt32(const nlohmann::json& object, const char* member, std::optional<std::int32_t>& out,
               std::string& error) {
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return true;
  // The type is tested first, so 3.0, which parses as a float, is refused. The limits are compared
  // in 64 bits before the narrowing cast: 2147483648 is an error and does not wrap to a negative
  // number.
  if (!it->is_number_integer() || it->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
      it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
    error = std::string("member \"") + member + "\" must be a 32-bit integer";
    return false;
  }
  out = static_cast<std::int32_t>(it->get<std::int64_t>());
  return true;
}

bool ReadObjectText(const nlohmann::json& object, const char* member, std::optional<std::string>& out,
                    std::string& error) {
  auto it = object.find(member);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_object()) {
    error = std::string("member \"") + member + "\" must be an object";
    return false;
  }
  // Dumping without an indent gives compact text, and nlohmann's default object type sorts its
  // keys: { "b": 1, "a": 2 } becomes {"a":2,"b":1}.
  out = it->dump();
  return true;
}

}  // namespace

bool LoadServerConfig(const std::filesystem::path& file, const std::filesystem::path& secretKeyFileOverride,
                      ServerConfig& out, std::string& error) {
  const std::string where = file.string() + ": ";
  std::ifstream in(file);
  if (!in) {
    error = where + "cannot be opened";
    return false;
  }
  // The false argument turns parse exceptions off; bad syntax comes back as a discarded value,
  // tested next.
  nlohmann::json root = nlohmann::json::parse(in, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = where + "is not a JSON object";
    return false;
  }
  auto games = root.find("games");
  if (games == root.end() || !games->is_array() || games->empty()) {
    error = where + "member \"games\" must be a non-empty array";
    return false;
  }
  ServerConfig config;
  for (std::size_t i = 0; i < games->size(); ++i) {
    const nlohmann::json& g = (*games)[i];
    const std::string at = where + "games[" + std::to_string(i) + "]: ";
    if (!g.is_object()) {
      error = at + "must be an object";
      return false;
    }
    GameConfig game;
    std::optional<std::int32_t> id;
    // Covers a wrong type, an absent or null member, and zero. Only the first makes ReadInt32
    // write a message, so an empty error selects the general text; error must therefore be empty
    // when the load begins.
    if (!ReadInt32(g, "gameId", id, error) || !id || *id == 0) {
      error = at + (error.empty() ? "member \"gameId\" must be a non-zero 32-bit integer" : error);
      return false;
    }
    game.gameId = *id;
    if (config.Find(game.gameId)) {
      error = at + "gameId " + std::to_string(game.gameId) + " appears twice";
      return false;
    }
    std::optional<std::int32_t> group;
    // The chain stops at the first failing reader, so error holds that member's message when the
    // prefix is added.
    if (!ReadInt32(g, "abTestId", game.abTestId, error) || !ReadInt32(g, "abTestGroup", group, error) ||
        !ReadInt32(g, "qualitySetting", game.qualitySetting, error) ||
        !ReadObjectText(g, "gameSettings", game.gameSettingsJson, error) ||
        !ReadObjectText(g, "settings", game.settingsJson, error)) {
      error = at + error;
      return false;
    }
    game.abTestGroup = group.value_or(0);

    // With an override, the entry's own "secretKeyFile" is not looked at and may be missing.
    std::filesystem::path keyFile = secretKeyFileOverride;
    if (keyFile.empty()) {
      auto k = g.find("secretKeyFile");
      if (k == g.end() || !k->is_string() || k->get<std::string>().empty()) {
        error = at + "member \"secretKeyFile\" must name the game's key file (or pass --secret-key-file)";
        return false;
      }
      keyFile = k->get<std::string>();
      // For a config at tools/gm-server/gm-server.json, "gm-secret.key" becomes
      // tools/gm-server/gm-secret.key.
      if (keyFile.is_relative()) keyFile = file.parent_path() / keyFile;
    }
    if (!KelvoGM::ReadSecretKeyFile(keyFile, game.secretKey, error)) {
      error = at + error;
      return false;
    }
    config.games.push_back(std::move(game));
  }
  out = std::move(config);
  return true;
}

}  // namespace gmserver
