#pragma once
// The simulated rivals: first names and country flags, and the league table's record.

#include <map>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/sprite.h"

namespace CpiTemplate::KelvoFakeLeaderboard::UI {

// One league: its name, its size (a newcomer starts at this rank) and the inclusive range of
// ranks gained per game-over.
struct LeagueData {
  std::string LeagueName;
  int PlayerCount = 50;
  int MINProgressAmount = 1;
  int MAXProgressAmount = 5;
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::UI

namespace Game::Scripts::Models::Leaderboards {

using CountryFlagsDictionary = std::map<std::string, engine::Sprite>;

// Flag pictures by lower-case country code, with a picture for codes it does not know.
struct CountryFlagsContainer {
  engine::Sprite _defaultFlag;
  CountryFlagsDictionary _flags;

  const CountryFlagsDictionary& Flags() const { return _flags; }
  // The flag of a code (any case); the default one for an unknown code; logs an empty code.
  engine::Sprite GetFlag(const std::string& countryCode) const;
  // A uniformly drawn code of the table; "" when it is empty.
  std::string GetRandomCountryCode() const;
};

// An editor data asset type with no fields.
struct LeaderboardData {};

}  // namespace Game::Scripts::Models::Leaderboards

namespace CpiTemplate::KelvoFakeLeaderboard::Scripts {

enum class LeagueIndicatorState : int { Locked = 0, Current = 1, Passed = 2 };

class LeaderboardDatabase : public engine::Component {
 public:
  ::Game::Scripts::Models::Leaderboards::CountryFlagsContainer _countryFlagsContainer;
  std::string _playerCountryCode;

  static const std::vector<std::string>& names();
  // "YOU" for the player, else a random first name.
  std::string GetName(bool isPlayer) const;
  // The "row" flag for the player, else the flag of a random country.
  engine::Sprite GetFlag(bool isPlayer) const;
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
