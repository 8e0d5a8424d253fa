/*
 * Gathers the backend address, game id and key from a JSON file, then lets the environment replace
 * each value, and refuses a result that lacks one of the three. All of it collects in a local
 * record that moves to the caller at the very end, so a failed load leaves `out` untouched and
 * puts the reason in `error`. The key file comes after both sources, since the environment may
 * make it needless.
 */
#include "sdk/gm/gm_connection_settings.h"

#include <charconv>
#include <cstdlib>
#include "engine/core/file_read.h"
#include "sdk/gm/secret_key_file.h"
#include "sdk/support/net/json.h"

namespace KelvoGM {

namespace {
// A variable set to empty text counts as unset, so it cannot blank out a value from the file.
std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}
}  // namespace

bool LoadGmConnectionSettings(const GmConnectionSettingsDef& def, GmConnectionSettings& out, std::string& error) {
  auto env = def.getEnv ? def.getEnv : ProcessEnv;
  GmConnectionSettings s;
  std::filesystem::path keyFile;
  std::error_code missing;
  // If the existence check itself fails, `missing` is set and the file does not count as absent;
  // the read below then decides.
  const bool absent = def.fileMayBeAbsent && !std::filesystem::exists(def.file, missing) && !missing;
  if (!def.file.empty() && !absent) {
    const std::string where = def.file.string() + ": ";
    // Only a regular file: a FIFO named by the settings would block the start for ever.
    std::string text, why;
    if (!engine::ReadRegularFile(def.file, text, &why)) {
      error = where + "cannot be read (" + why.substr(def.file.string().size() + 2) + ")";
      return false;
    }
    KelvoUtils::JsonValue root;
    try {
      root = KelvoUtils::Json::Deserialize(text);
    } catch (const KelvoUtils::JsonException&) {
      root = nullptr;
    }
    if (!root.IsDict()) {
      error = where + "is not a JSON object";
      return false;
    }
    for (const auto& [name, value] : *root.AsDict()) {
      if (name == "baseUrl" && value.IsString()) {
        s.baseUrl = std::string(value.AsString());
      } else if (name == "gameId" && value.IsInt() && value.AsInt() >= INT32_MIN && value.AsInt() <= INT32_MAX) {
        s.gameId = static_cast<std::int32_t>(value.AsInt());
      } else if (name == "secretKeyFile" && value.IsString()) {
        keyFile = std::string(value.AsString());
      } else {
        error = where + "member \"" + name.str() + "\" is unknown or of the wrong type";
        return false;
      }
    }
  }
  if (std::optional<std::string> url = env("VARNHOLD_GM_URL")) s.baseUrl = *url;
  if (std::optional<std::string> id = env("VARNHOLD_GM_GAME_ID")) {
    std::int32_t v = 0;
    // The whole text must be one number: "7" gives 7, while "7x" stops early and "3000000000"
    // overflows, so both are refused. "0" passes here and is caught below.
    auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), v);
    if (ec != std::errc() || end != id->data() + id->size()) {
      error = "VARNHOLD_GM_GAME_ID is not a 32-bit integer";
      return false;
    }
    s.gameId = v;
  }
  // With a key from the environment the key file is not opened, so its state cannot fail the load.
  if (std::optional<std::string> key = env("VARNHOLD_GM_SECRET_KEY")) {
    s.secretKey = *key;
  } else if (!keyFile.empty()) {
    if (keyFile.is_relative()) keyFile = def.dataDirectory / keyFile;
    if (!ReadSecretKeyFile(keyFile, s.secretKey, error)) return false;
  }
  while (!s.baseUrl.empty() && s.baseUrl.back() == '/') s.baseUrl.pop_back();
  if (s.baseUrl.empty()) {
    error = "no backend address: set \"baseUrl\" or VARNHOLD_GM_URL";
    return false;
  }
  if (s.gameId == 0) {
    error = "no game id: set \"gameId\" or VARNHOLD_GM_GAME_ID (0 names no game)";
    return false;
  }
  if (s.secretKey.empty()) {
    error = "no secret key: set \"secretKeyFile\" or VARNHOLD_GM_SECRET_KEY";
    return false;
  }
  out = std::move(s);
  return true;
}

}  // namespace KelvoGM
