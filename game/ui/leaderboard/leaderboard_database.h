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
  // The codes of the table but `except`, in the table's order.
  std::vector<std::string> CodesExcept(const std::string& except) const;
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

  // The code of the player's own flag; rivals never wear it.
  static constexpr const char* PlayerFlagCode = "row";

  static const std::vector<std::string>& names();
  // "YOU" for the player, else a random first name.
  std::string GetName(bool isPlayer) const;
  // "YOU" for the player, else a random first name that none of `inUse` shows (any name when
  // every one is in use).
  std::string GetName(bool isPlayer, const std::vector<std::string>& inUse) const;
  // The player's flag for the player, else the flag of a random country other than the player's.
  engine::Sprite GetFlag(bool isPlayer) const;
  // The player's flag for the player; a rival's flag follows from its name, so a rival wears the
  // same one wherever and whenever it shows, and never the player's.
  engine::Sprite GetFlag(bool isPlayer, const std::string& name) const;
};

}  // namespace CpiTemplate::KelvoFakeLeaderboard::Scripts
