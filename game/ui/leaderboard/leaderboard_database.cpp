/*
 * Supplies the names and flags shown in the league table. The player gets a fixed name and flag
 * code; a rival gets a random draw for each, made separately, so name and country are unrelated.
 */
#include "game/ui/leaderboard/leaderboard_database.h"

#include <algorithm>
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
  // The table's keys are lower case, so "DE" must become "de" to be found. The replacement for an
  // empty code turns into "nan" and gets the default flag unless the table has that key.
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = _flags.find(code);
  return it != _flags.end() ? it->second : _defaultFlag;
}

std::string CountryFlagsContainer::GetRandomCountryCode() const {
  if (_flags.empty()) return {};
  auto it = _flags.begin();
  // The size is passed as the upper bound, so this relies on Range leaving it out; reaching it
  // would dereference end().
  std::advance(it, engine::Random::Range(0, static_cast<int>(_flags.size())));
  return it->first;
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

engine::Sprite LeaderboardDatabase::GetFlag(bool isPlayer) const {
  if (isPlayer) return _countryFlagsContainer.GetFlag("row");
  return _countryFlagsContainer.GetFlag(_countryFlagsContainer.GetRandomCountryCode());
}

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
