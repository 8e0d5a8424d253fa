/*
 * Maps the game's saved values to keys in the stats store and decides when a change is written
 * out. PlayerData keeps no values of its own: getters and setters go through PlayerStats, while
 * MakeDefaultStats fixes the type, bounds and starting value behind each key. Setters for coins
 * and the player level save straight away, whereas the others change the stat and leave the write
 * to a later save. A level's outcome goes into the caller's batch instead.
 */
#include "game/flow/player_data.h"

#include <algorithm>
#include <climits>

#include "engine/core/world_local.h"

namespace Game::Scripts {

using Orvanta::Plugins::OrvStats::PlayerStats;
using Orvanta::Plugins::OrvStats::StatDictionary;
namespace M = Orvanta::Plugins::OrvStats::Models;

namespace {
struct DataState {
  PlayerData instance;
  std::shared_ptr<StatDictionary> stats = PlayerData::MakeDefaultStats();
  std::shared_ptr<StatDictionary> tmpStats = std::make_shared<StatDictionary>();
};
DataState& State() { return engine::WorldLocal<DataState>::Get(); }
}  // namespace

std::shared_ptr<StatDictionary> PlayerData::MakeDefaultStats() {
  auto stats = std::make_shared<StatDictionary>();
  // The arguments are minimum, maximum and starting value. The bounds do the range checks for the
  // setters below: with 30 coins, taking away 50 gives -20, which the stat stores as 0.
  stats->Add(StatKeys::CurrencyAmount, std::make_shared<M::IntStat>(0, INT_MAX, 0));
  stats->Add(StatKeys::PlayerLevel, std::make_shared<M::IntStat>(1, INT_MAX, 1));
  stats->Add(StatKeys::FirstLevelCompleted, std::make_shared<M::BoolStat>(false));
  stats->Add(StatKeys::Vibration, std::make_shared<M::BoolStat>(true));
  stats->Add(StatKeys::LeaderboardLeagueTypeIndex, std::make_shared<M::IntStat>(-1, INT_MAX, -1));
  stats->Add(StatKeys::LeaderboardPosition, std::make_shared<M::IntStat>(1, INT_MAX, 1));
  stats->Add(StatKeys::PlacedBrickCount, std::make_shared<M::IntStat>(0, INT_MAX, 0));
  return stats;
}

PlayerData& PlayerData::Instance() { return State().instance; }
const std::shared_ptr<StatDictionary>& PlayerData::Stats() { return State().stats; }
const std::shared_ptr<StatDictionary>& PlayerData::TmpStats() { return State().tmpStats; }

bool PlayerData::Vibration() const { return PlayerStats::Get<bool>(StatKeys::Vibration); }
void PlayerData::SetVibration(bool value) { PlayerStats::Set(StatKeys::Vibration, value); }

int PlayerData::CurrencyAmount() const { return PlayerStats::Get<int>(StatKeys::CurrencyAmount); }
void PlayerData::SetCurrencyAmount(int value) {
  PlayerStats::Set(StatKeys::CurrencyAmount, value);
  PlayerStats::SaveDirtyStats();
}
namespace {
// Changes the stat without saving, so that the caller picks the destination: AddCurrency writes to
// the store, AddLevelOutcome to its batch.
void SetCoinsPlus(std::int64_t coins) {
  // In 64 bits: near the maximum a 32-bit sum would wrap negative and clamp to 0.
  // Any amount beyond the 32-bit range clamps the same way, and cutting it first keeps the sum
  // itself from overflowing.
  constexpr std::int64_t kReach = std::int64_t{1} << 40;
  // The limit of 2^40 is far above the stat's maximum of 2147483647, so cutting coins there does
  // not alter the clamped result. With 2147483647 coins held, adding 100 gives 2147483747 here,
  // and the stat then stores 2147483647.
  std::int64_t sum = static_cast<std::int64_t>(PlayerData::Instance().CurrencyAmount()) + std::clamp(coins, -kReach, kReach);
  PlayerStats::Set(StatKeys::CurrencyAmount, sum);
}
}  // namespace

void PlayerData::AddCurrency(std::int64_t coins) {
  SetCoinsPlus(coins);
  PlayerStats::SaveDirtyStats();
}

// Both stats must be changed before the single save at the end, so that coins and level land in
// the same batch. A failed level still credits its coins but leaves the player level as it was.
// The level is widened to 64 bits before the 1 is added, because at 2147483647 an int would
// overflow.
void PlayerData::AddLevelOutcome(bool success, std::int64_t coins, engine::storage::WriteBatch& batch) {
  SetCoinsPlus(coins);
  // The stat clamps at its maximum: a last level is played again and again.
  if (success) PlayerStats::Set(StatKeys::PlayerLevel, static_cast<std::int64_t>(PlayerLevel()) + 1);
  PlayerStats::SaveDirtyStats(batch);
}

int PlayerData::PlayerLevel() const { return PlayerStats::Get<int>(StatKeys::PlayerLevel); }
void PlayerData::SetPlayerLevel(int value) {
  PlayerStats::Set(StatKeys::PlayerLevel, value);
  PlayerStats::SaveDirtyStats();
}

bool PlayerData::FirstLevelCompleted() const { return PlayerStats::Get<bool>(StatKeys::FirstLevelCompleted); }
void PlayerData::SetFirstLevelCompleted(bool value) { PlayerStats::Set(StatKeys::FirstLevelCompleted, value); }

int PlayerData::LeaderboardLeagueIndex() const { return PlayerStats::Get<int>(StatKeys::LeaderboardLeagueTypeIndex); }
void PlayerData::SetLeaderboardLeagueIndex(int value) { PlayerStats::Set(StatKeys::LeaderboardLeagueTypeIndex, value); }

int PlayerData::LeaderboardPosition() const { return PlayerStats::Get<int>(StatKeys::LeaderboardPosition); }
// The stat's minimum is 1, so a position of 0 is stored as 1.
void PlayerData::SetLeaderboardPosition(int value) { PlayerStats::Set(StatKeys::LeaderboardPosition, value); }

int PlayerData::PlacedBrickCount() const { return PlayerStats::Get<int>(StatKeys::PlacedBrickCount); }
// A negative count becomes 0, and the new value stays in memory until a later save writes the
// changed stats.
void PlayerData::SetPlacedBrickCount(int value) { PlayerStats::Set(StatKeys::PlacedBrickCount, value); }

}  // namespace Game::Scripts
