/*
 * Picks the names and flags worn by the simulated rivals and by the player. A flag is found in two
 * steps: a country code is chosen first, with the player's own code left out for rivals, and the
 * flag table then turns it into a picture. Names and unnamed flags are drawn at random, while a
 * flag asked for by name is computed from that name, so nothing has to be remembered per rival.
 */
#include "game/ui/leaderboard/leaderboard_database.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <iterator>

#include "engine/core/log.h"
#include "engine/core/random.h"

namespace Game::Scripts::Models::Leaderboards {

engine::Sprite CountryFlagsContainer::GetFlag(const std::string& countryCode) const {
  std::string code = countryCode;
  if (code.empty()) {
    engine::log::Error("Country Code is NULL or EMPTY!!!");
    code = "NaN";
  }
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = _flags.find(code);
  return it != _flags.end() ? it->second : _defaultFlag;
}

std::string CountryFlagsContainer::GetRandomCountryCode() const {
  if (_flags.empty()) return {};
  auto it = _flags.begin();
  // The index must stay below the size, as Range leaves out its upper bound; advancing by the full
  // size would give end(), which has no key to return.
  std::advance(it, engine::Random::Range(0, static_cast<int>(_flags.size())));
  return it->first;
}

std::vector<std::string> CountryFlagsContainer::CodesExcept(const std::string& except) const {
  std::vector<std::string> codes;
  for (const auto& [code, sprite] : _flags)
    if (code != except) codes.push_back(code);
  return codes;
}

}  // namespace Game::Scripts::Models::Leaderboards

namespace CpiTemplate::KelvoFakeLeaderboard::Scripts {

const std::vector<std::string>& LeaderboardDatabase::names() {
  static const std::vector<std::string> kNames = {
      "Mila",  "Jonas", "Aiko", "Rafael", "Nora",  "Emeka", "Lucia", "Tomas", "Ines",  "Kofi",
      "Sanna", "Yusuf", "Lena", "Mateo",  "Priya", "Oskar", "Hana",  "Diego", "Freya", "Ravi",
  };
  return kNames;
}

std::string LeaderboardDatabase::GetName(bool isPlayer) const {
  if (isPlayer) return "YOU";
  const auto& n = names();
  return n[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(n.size())))];
}

std::string LeaderboardDatabase::GetName(bool isPlayer, const std::vector<std::string>& inUse) const {
  if (isPlayer) return "YOU";
  std::vector<std::string> free;
  for (const std::string& n : names())
    if (std::find(inUse.begin(), inUse.end(), n) == inUse.end()) free.push_back(n);
  // With all twenty names taken, a repeated name is accepted rather than drawing from an empty
  // list.
  if (free.empty()) return GetName(false);
  return free[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(free.size())))];
}

engine::Sprite LeaderboardDatabase::GetFlag(bool isPlayer) const {
  if (isPlayer) return _countryFlagsContainer.GetFlag(PlayerFlagCode);
  const std::vector<std::string> codes = _countryFlagsContainer.CodesExcept(PlayerFlagCode);
  if (codes.empty()) return _countryFlagsContainer._defaultFlag;
  return _countryFlagsContainer.GetFlag(codes[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(codes.size())))]);
}

engine::Sprite LeaderboardDatabase::GetFlag(bool isPlayer, const std::string& name) const {
  if (isPlayer) return _countryFlagsContainer.GetFlag(PlayerFlagCode);
  const std::vector<std::string> codes = _countryFlagsContainer.CodesExcept(PlayerFlagCode);
  if (codes.empty()) return _countryFlagsContainer._defaultFlag;
  // FNV-1a: the same name picks the same country in every run and build.
  std::uint32_t h = 2166136261u;
  // Unsigned arithmetic wraps at 32 bits, which the hash needs. The result indexes the codes in
  // the map's sorted order, so adding or removing a country can change the flags of existing
  // names.
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return _countryFlagsContainer.GetFlag(codes[h % codes.size()]);
}

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
