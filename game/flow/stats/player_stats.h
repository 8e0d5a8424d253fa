#pragma once
// The stats store: a dictionary from key to typed stat, with two fronts of the same interface.
// PlayerStats persists the stats in the obscured key-value store, one entry per key under the key
// itself; TempStats keeps them in memory only.
//
// PlayerStats.Initialize loads every key that is stored (seeding the rest with the registered
// defaults) and starts a keyed routine that saves the dirty stats at once and then every 15 s of
// real time. The game also saves on pause and quit, and right after the changes it cannot afford
// to lose (see PlayerData). The dictionary, and so every stat, belongs to the current world.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/routine.h"
#include "game/flow/stats/base_stat.h"
#include "sdk/support/log/kel_log.h"
#include "sdk/support/utils/serializable_dictionary.h"

namespace engine::storage {
class WriteBatch;
}

namespace Orvanta::Plugins::OrvStats {

using StatDictionary =
    KelvoUtils::SerializableDictionary::SerializableDictionary<std::string, std::shared_ptr<Models::BaseStat>>;

namespace detail {
// Lookup with the store's error line: "<key> does NOT exist in DefaultPlayerStats." is logged on
// every failure (unknown key, wrong type) before the error reaches the caller.
class StatAccess {
 public:
  explicit StatAccess(const char* logName) : Log(logName, KelvoLog::DebugLevels::Info) {}
  KelvoLog::KelLog Log;

  template <class T>
  T Get(const StatDictionary* stats, const std::string& key) const {
    try {
      return Find(stats, key).Get<T>();
    } catch (...) {
      Missing(key);
      throw;
    }
  }
  template <class T>
  bool Set(const StatDictionary* stats, const std::string& key, const T& value) const {
    try {
      return Find(stats, key).Set(value);
    } catch (...) {
      Missing(key);
      throw;
    }
  }
  template <class T>
  T GetBound(const StatDictionary* stats, const std::string& key, bool max) const;

 private:
  static Models::BaseStat& Find(const StatDictionary* stats, const std::string& key);
  void Missing(const std::string& key) const { Log.Error(key + " does NOT exist in DefaultPlayerStats."); }
};

// What both fronts offer over their dictionary (Front::Stats) and their error line (Front::Access).
template <class Front>
class StatFront {
 public:
  // The stat's value as T; logs and rethrows an unknown key or a wrong type.
  template <class T>
  static T Get(const std::string& statKey) {
    return Front::Access().template Get<T>(Front::Stats(), statKey);
  }
  // Gives the stat a new value (clamped); true when it changed. Logs and rethrows like Get.
  template <class T>
  static bool Set(const std::string& statKey, const T& value) {
    return Front::Access().Set(Front::Stats(), statKey, value);
  }
  // The bounds of an int, float or 64-bit stat; CustomStatException for any other T.
  template <class T>
  static T GetMin(const std::string& statKey) {
    return Front::Access().template GetBound<T>(Front::Stats(), statKey, false);
  }
  template <class T>
  static T GetMax(const std::string& statKey) {
    return Front::Access().template GetBound<T>(Front::Stats(), statKey, true);
  }
  static const KelvoLog::KelLog& Log() { return Front::Access().Log; }
};
}  // namespace detail

class PlayerStats : public detail::StatFront<PlayerStats> {
 public:
  // The wait between two periodic saves, seconds of real time.
  static constexpr float SaveIntervalSeconds = 15;

  // Adopts `stats` (worked on in place), loads or seeds every key, starts the save routine.
  static void Initialize(std::shared_ptr<StatDictionary> stats);
  // Whether the dictionary holds the key.
  static bool HasStat(const std::string& statKey);
  // Writes every dirty stat and clears its flag.
  static void SaveDirtyStats();
  // Adds the writes of every dirty stat to `batch` and clears their flags: the stats are then
  // saved when the batch is committed, together with the rest of it.
  static void SaveDirtyStats(engine::storage::WriteBatch& batch);
  // Saves the dirty stats.
  static void OnAppQuit();
  // Saves the dirty stats when the application is paused.
  static void OnPauseStateChanged(bool isPaused);

  // The dictionary adopted by Initialize (null before).
  static StatDictionary* Stats();

 private:
  friend class detail::StatFront<PlayerStats>;
  static const detail::StatAccess& Access();
  static void LoadKey(const std::string& key);
  static void WriteKey(const std::string& key, const Models::BaseStat& stat);
  // Hands every dirty stat to `write` and clears its flag; false before Initialize.
  static bool WriteDirtyStats(const std::function<void(const std::string&, const Models::BaseStat&)>& write);
  static engine::Routine SaveRoutine(float waitSeconds);
};

class TempStats : public detail::StatFront<TempStats> {
 public:
  // Adopts `stats`; nothing is loaded or saved.
  static void Initialize(std::shared_ptr<StatDictionary> stats);
  // The dictionary adopted by Initialize (null before).
  static StatDictionary* Stats();

 private:
  friend class detail::StatFront<TempStats>;
  static const detail::StatAccess& Access();
};

template <class T>
T detail::StatAccess::GetBound(const StatDictionary* stats, const std::string& key, bool max) const {
  using namespace Models;
  if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, std::int64_t>) {
    using Kind = std::conditional_t<std::is_same_v<T, int>, IntStat,
                                    std::conditional_t<std::is_same_v<T, float>, FloatStat, LongStat>>;
    BaseStat* stat;
    try {
      stat = &Find(stats, key);
    } catch (...) {
      Missing(key);
      throw;
    }
    auto* kind = dynamic_cast<Kind*>(stat);
    if (!kind) {
      Missing(key);
      throw InvalidCastException("Specified cast is not valid: " + key + " holds " + ShortTypeName(stat->GetStatType()));
    }
    return max ? kind->Max.Get() : kind->Min.Get();
  } else {
    throw CustomStatException(typeid(T));
  }
}

}  // namespace Orvanta::Plugins::OrvStats
