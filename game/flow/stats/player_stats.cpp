/*
 * Keeps one stat dictionary for the persisted stats and another for the in-memory ones, each in
 * its own world-local slot. Initialize must run first: it stores the dictionary, then reads each
 * key from the obscured store or writes the default there. After that, changes reach storage
 * through the dirty flags alone, by way of WriteDirtyStats, whether the trigger is the periodic
 * routine, a pause, a quit or a caller's batch. Loading and writing both branch on the stat's
 * runtime type, so a new kind of stat needs a branch in each.
 */
#include "game/flow/stats/player_stats.h"

#include "engine/core/world_local.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/write_batch.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Orvanta::Plugins::OrvStats {

using namespace Models;

namespace {
struct StoreState {
  std::shared_ptr<StatDictionary> stats;
};
// Distinct types with the same content, because WorldLocal is keyed by type: one shared type would
// make both fronts use the same dictionary.
struct PlayerState : StoreState {};
struct TempState : StoreState {};

engine::storage::ObscuredStore& Store() { return engine::storage::ObscuredStore::Default(); }

template <class S>
StatDictionary* StatsOf() {
  S* s = engine::WorldLocal<S>::Find();
  return s ? s->stats.get() : nullptr;
}
}  // namespace

// A null dictionary, an unknown key and a key holding a null pointer all end in the same
// KeyNotFoundException.
BaseStat& detail::StatAccess::Find(const StatDictionary* stats, const std::string& key) {
  const std::shared_ptr<BaseStat>* stat = stats ? stats->Find(key) : nullptr;
  if (!stat || !*stat) throw KeyNotFoundException("The given key '" + key + "' was not present in the dictionary.");
  return **stat;
}

// ---- PlayerStats

const detail::StatAccess& PlayerStats::Access() {
  static const detail::StatAccess access("PlayerStats");
  return access;
}

StatDictionary* PlayerStats::Stats() { return StatsOf<PlayerState>(); }

bool PlayerStats::HasStat(const std::string& statKey) {
  StatDictionary* stats = Stats();
  return stats && stats->ContainsKey(statKey);
}

// A null `stats` still replaces the previous dictionary, and no save routine is started for it.
void PlayerStats::Initialize(std::shared_ptr<StatDictionary> stats) {
  engine::WorldLocal<PlayerState>::Get().stats = std::move(stats);
  StatDictionary* dict = Stats();
  if (!dict) return;
  for (const std::string& key : dict->Keys()) {
    if (Store().HasKey(key)) {
      LoadKey(key);
    } else {
      // Writes the default whatever its dirty flag says, and leaves that flag as it was.
      WriteKey(key, *dict->at(key));
    }
  }
  KelvoCoroutine::CoroutineController::StartCoroutine(SaveRoutine(SaveIntervalSeconds), false);
}

void PlayerStats::LoadKey(const std::string& key) {
  StatDictionary& dict = *Stats();
  // A copy of the pointer, not a reference: dict.Set below replaces the entry, and the old stat
  // must outlive that while its bounds are in use.
  const std::shared_ptr<BaseStat> old = dict.at(key);
  const KelvoLog::KelLog& log = Log();
  log.Debug("Populating " + key);
  std::type_index type = old->GetStatType();
  auto loaded = [&](const BaseStat& stat, const char* keyWord) {
    log.Debug("Value " + stat.ToText() + " with " + keyWord + " " + key + " Loaded");
  };
  // Numeric stats take only their value from the store. Min and Max come from the registered
  // default, so changed bounds also apply to existing saves.
  if (type == typeid(int)) {
    auto& s = dynamic_cast<IntStat&>(*old);
    auto fresh = std::make_shared<IntStat>(s.Min.Get(), s.Max.Get(), Store().GetInt(key));
    dict.Set(key, fresh);
    loaded(*fresh, "Key");
  } else if (type == typeid(float)) {
    auto& s = dynamic_cast<FloatStat&>(*old);
    auto fresh = std::make_shared<FloatStat>(s.Min.Get(), s.Max.Get(), Store().GetFloat(key));
    dict.Set(key, fresh);
    loaded(*fresh, "Key");
  } else if (auto* str = dynamic_cast<StringStat*>(old.get()); str && str->HoldsCollection()) {
    // Collections are rebuilt in their own stat, which keeps its type.
    str->Reconstruct(Store().GetString(key));
  } else if (type == typeid(std::string)) {
    dict.Set(key, std::make_shared<StringStat>(Store().GetString(key)));
  } else if (type == typeid(bool)) {
    dict.Set(key, std::make_shared<BoolStat>(Store().GetBool(key)));
  } else if (type == typeid(std::int64_t)) {
    auto& s = dynamic_cast<LongStat&>(*old);
    auto fresh = std::make_shared<LongStat>(s.Min.Get(), s.Max.Get(), Store().GetLong(key));
    dict.Set(key, fresh);
    loaded(*fresh, "key");
  } else if (type == typeid(engine::DateTime)) {
    // Plain ticks are tried first, and the binary form only when they are rejected. WriteStat
    // stores ticks, so a date saved again is no longer in binary form.
    std::int64_t stored = Store().GetLong(key);
    std::optional<engine::DateTime> date = engine::DateTime::FromTicks(stored);
    if (!date) {
      log.Debug("Incoming value was saved as Binary");
      date = engine::DateTime::FromBinary(stored);
    }
    // Neither form: the nearest date of the range, so the game still starts.
    auto fresh = std::make_shared<DateStat>(date ? date->Ticks() : engine::DateTime(stored).Ticks());
    dict.Set(key, fresh);
    loaded(*fresh, "key");
  } else {
    throw InvalidCastException("Wrong Type " + ShortTypeName(type) + " in default player data dictionary ");
  }
}

namespace {
// Writes one stat into `sink`: the obscured store, or the obscured part of a batch.
template <class Sink>
void WriteStat(Sink&& sink, const std::string& key, const BaseStat& stat) {
  std::type_index type = stat.GetStatType();
  // Found by cast because a collection stat reports its pointer type, not std::string; the cast
  // catches plain texts and collections alike.
  auto* str = dynamic_cast<const StringStat*>(&stat);
  if (type == typeid(int)) {
    sink.SetInt(key, stat.Get<int>());
  } else if (type == typeid(float)) {
    sink.SetFloat(key, stat.Get<float>());
  } else if (str) {
    sink.SetString(key, str->Current.Get());  // plain texts and the JSON of collections
  } else if (type == typeid(bool)) {
    sink.SetBool(key, stat.Get<bool>());
  } else if (type == typeid(std::int64_t)) {
    sink.SetLong(key, stat.Get<std::int64_t>());
  } else if (type == typeid(engine::DateTime)) {
    sink.SetLong(key, stat.Get<engine::DateTime>().Ticks());
  } else {
    throw InvalidCastException("Wrong Type " + ShortTypeName(type) + " in default player data dictionary ");
  }
  PlayerStats::Log().Debug("Value " + stat.ToText() + " with Key " + key + " Saved");
}
}  // namespace

void PlayerStats::WriteKey(const std::string& key, const BaseStat& stat) { WriteStat(Store(), key, stat); }

void PlayerStats::SaveDirtyStats() {
  if (!WriteDirtyStats([](const std::string& key, const BaseStat& stat) { WriteKey(key, stat); })) return;
  // A value the file refused is held by the store until its next write; with nothing else
  // written for a while, try the file again here instead of waiting for the next change.
  if (!Store().IsDurable() && !Store().Flush()) Log().Warning("Stats are held in memory: the save file refuses writes");
}

// The flags are cleared when the values enter the batch, not at its commit. The caller must
// therefore commit it: values in a dropped batch are not written again until their stat next turns
// dirty.
void PlayerStats::SaveDirtyStats(engine::storage::WriteBatch& batch) {
  WriteDirtyStats([&batch](const std::string& key, const BaseStat& stat) { WriteStat(batch.Obscured(), key, stat); });
}

bool PlayerStats::WriteDirtyStats(const std::function<void(const std::string&, const BaseStat&)>& write) {
  StatDictionary* dict = Stats();
  if (!dict) return false;
  for (const auto& [key, stat] : *dict) {
    if (!stat || !stat->IsDirty()) continue;
    write(key, *stat);
    // Cleared only after `write` returns. If it throws, this stat stays dirty for the next pass,
    // and the stats after it are not visited in this one.
    stat->SetIsDirty(false);
    Log().Debug(" " + key + " stat saved as " + ShortTypeName(stat->GetStatType()));
  }
  return true;
}

void PlayerStats::OnAppQuit() { SaveDirtyStats(); }

// Resuming needs no work, so only the change to paused saves.
void PlayerStats::OnPauseStateChanged(bool isPaused) {
  if (isPaused) SaveDirtyStats();
}

// Saves before it waits: with 15 seconds, at about 0, 15, 30 and so on. The dictionary is looked
// up anew on each pass, so one adopted later is picked up.
engine::Routine PlayerStats::SaveRoutine(float waitSeconds) {
  for (;;) {
    SaveDirtyStats();
    co_yield engine::WaitForSecondsRealtime{waitSeconds};
  }
}

// ---- TempStats

const detail::StatAccess& TempStats::Access() {
  static const detail::StatAccess access("TempStats");
  return access;
}

void TempStats::Initialize(std::shared_ptr<StatDictionary> stats) {
  engine::WorldLocal<TempState>::Get().stats = std::move(stats);
}

StatDictionary* TempStats::Stats() { return StatsOf<TempState>(); }

}  // namespace Orvanta::Plugins::OrvStats
