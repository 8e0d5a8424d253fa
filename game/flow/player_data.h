#pragma once
// The game's persisted values, one property per value, over the stats store (PlayerStats).
//
// Coins and the player level are written at once instead of at the next periodic save: a process
// killed in the 15 s between saves would otherwise lose them. A level's end writes both in the
// same transaction as the backend's step (AddLevelOutcome, GameController::CommitLevelOutcome).

#include <cstdint>
#include <memory>

#include "game/flow/stats/player_stats.h"

namespace engine::storage {
class WriteBatch;
}

namespace Game::Scripts {

// The keys of the game's stats.
namespace StatKeys {
inline constexpr const char* CurrencyAmount = "CurrencyAmount";
inline constexpr const char* PlayerLevel = "PlayerLevel";
inline constexpr const char* FirstLevelCompleted = "FirstLevelCompleted";
inline constexpr const char* Vibration = "Vibration";
inline constexpr const char* LeaderboardLeagueTypeIndex = "LeaderboardLeagueTypeIndex";
inline constexpr const char* LeaderboardPosition = "LeaderboardPosition";
inline constexpr const char* PlacedBrickCount = "PlacedBrickCount";
}  // namespace StatKeys

class PlayerData {
 public:
  // The one instance (of the current world).
  static PlayerData& Instance();
  // The game's stats with their defaults, made on first use in the current world; this is the
  // dictionary PlayerStats.Initialize adopts.
  static const std::shared_ptr<Orvanta::Plugins::OrvStats::StatDictionary>& Stats();
  // An empty dictionary nothing fills or reads.
  static const std::shared_ptr<Orvanta::Plugins::OrvStats::StatDictionary>& TmpStats();
  // A fresh dictionary with the seven defaults, in registration order.
  static std::shared_ptr<Orvanta::Plugins::OrvStats::StatDictionary> MakeDefaultStats();

  bool Vibration() const;
  void SetVibration(bool value);
  // Coins, 0 to 2147483647.
  int CurrencyAmount() const;
  // Sets the coins (clamped) and saves at once.
  void SetCurrencyAmount(int value);
  // Adds (or takes away) coins in 64 bits, clamps to the stat's bounds and saves at once.
  void AddCurrency(std::int64_t coins);
  // Adds `coins` as AddCurrency does and, on success, moves to the next level; their writes
  // (with those of every other changed stat) go into `batch` instead of the store.
  void AddLevelOutcome(bool success, std::int64_t coins, engine::storage::WriteBatch& batch);
  // 1 and up.
  int PlayerLevel() const;
  // Sets the level (clamped) and saves at once.
  void SetPlayerLevel(int value);
  bool FirstLevelCompleted() const;
  void SetFirstLevelCompleted(bool value);
  // -1 (no league yet) and up.
  int LeaderboardLeagueIndex() const;
  void SetLeaderboardLeagueIndex(int value);
  int LeaderboardPosition() const;
  void SetLeaderboardPosition(int value);
  int PlacedBrickCount() const;
  void SetPlacedBrickCount(int value);
};

}  // namespace Game::Scripts
