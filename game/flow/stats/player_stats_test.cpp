/*
 * Drives both stats fronts against a test store and a stepped world, checking what callers see and
 * what reaches the store. The first tests boot the game's default stats, and saves there come from
 * simulated time, a pause, a quit or a direct call. Restart drops the world, so a second
 * Initialize has to rebuild the values from the store. Later tests swap in dictionaries with other
 * stat kinds, older stored forms and an unsupported kind.
 */
#include "game/flow/stats/player_stats.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "game/flow/player_data.h"
#include "game/flow/stats/collection_stats.h"
#include "game/flow/stats/stats_test_support.h"

namespace Orvanta::Plugins::OrvStats {
namespace {

using namespace Models;
using Game::Scripts::PlayerData;
namespace Keys = Game::Scripts::StatKeys;

// Stat() needs Boot first, because it goes through the dictionary Initialize adopts, which is null
// until then. Boot can be called again after Restart, as a new launch over the same store.
class PlayerStatsTest : public testing::StoreTest {
 protected:
  void Boot() { PlayerStats::Initialize(PlayerData::Stats()); }
  PlayerData& data() { return PlayerData::Instance(); }
  std::shared_ptr<BaseStat> Stat(const std::string& key) { return PlayerStats::Stats()->at(key); }
};

TEST_F(PlayerStatsTest, FirstLaunchWritesEveryDefaultAndReadsThemBack) {
  Boot();
  for (const char* key : {Keys::CurrencyAmount, Keys::PlayerLevel, Keys::FirstLevelCompleted, Keys::Vibration,
                          Keys::LeaderboardLeagueTypeIndex, Keys::LeaderboardPosition, Keys::PlacedBrickCount})
    EXPECT_TRUE(store().HasKey(key)) << key;
  EXPECT_EQ(PlayerStats::Stats()->Keys().front(), Keys::CurrencyAmount);
  EXPECT_EQ(data().PlayerLevel(), 1);
  EXPECT_EQ(data().LeaderboardLeagueIndex(), -1);
  EXPECT_TRUE(data().Vibration());
  EXPECT_FALSE(data().FirstLevelCompleted());
  EXPECT_EQ(data().CurrencyAmount(), 0);
  // The fallback 99 differs from the expected -1, so a missing key could not pass for a stored
  // default.
  EXPECT_EQ(store().GetInt(Keys::LeaderboardLeagueTypeIndex, 99), -1);
  EXPECT_TRUE(store().GetBool(Keys::Vibration));
}

TEST_F(PlayerStatsTest, SetClampsToTheBoundsAndReportsOnlyRealChanges) {
  Boot();
  // The values are long long so that 5000000000 reaches Set whole. It must be clamped before it is
  // narrowed: cut to 32 bits first it would become 705032704, inside the bounds and wrong.
  struct Case {
    const char* key;
    long long start, value, stored;
    bool changed;
  } cases[] = {
      {Keys::CurrencyAmount, 0, -5, 0, false},  // already at the bound: nothing happens
      {Keys::CurrencyAmount, 10, -5, 0, true},
      {Keys::CurrencyAmount, 10, 10, 10, false},
      {Keys::CurrencyAmount, 10, 5000000000LL, INT_MAX, true},
      {Keys::PlayerLevel, 3, 0, 1, true},
      {Keys::PlayerLevel, 3, -100, 1, true},
      {Keys::LeaderboardLeagueTypeIndex, 2, -9, -1, true},
  };
  for (const Case& c : cases) {
    PlayerStats::Set(c.key, c.start);
    // Saving clears the flag left by the start value, so the dirty check below answers for the
    // second Set alone.
    PlayerStats::SaveDirtyStats();
    int raised = 0;
    // Connected after the start value is in place, so raised counts the tested Set; link has to
    // outlive that call to keep the handler attached.
    auto link = Stat(c.key)->Changed.Connect([&] { ++raised; });
    EXPECT_EQ(PlayerStats::Set(c.key, c.value), c.changed) << c.key << " " << c.value;
    EXPECT_EQ(PlayerStats::Get<int>(c.key), c.stored) << c.key << " " << c.value;
    EXPECT_EQ(raised, c.changed ? 1 : 0) << c.key << " " << c.value;
    EXPECT_EQ(Stat(c.key)->IsDirty(), c.changed) << c.key << " " << c.value;
  }
}

TEST_F(PlayerStatsTest, WrongTypesAndUnknownKeysAreLoggedAndReachTheCaller) {
  Boot();
  // Drops what Boot logged, so the count of four below covers just the failing calls.
  log_.Clear();
  EXPECT_THROW(PlayerStats::Get<float>(Keys::CurrencyAmount), InvalidCastException);
  EXPECT_THROW(PlayerStats::Set(Keys::PlayerLevel, std::string("7")), InvalidCastException);
  EXPECT_THROW(PlayerStats::Get<int>("NoSuchKey"), KeyNotFoundException);
  EXPECT_THROW(PlayerStats::Set("NoSuchKey", 1), KeyNotFoundException);
  auto errors = log_.On(engine::LogChannel::Error);
  // One line per failing call, the fourth repeating NoSuchKey. A wrong type gets the same text as
  // an unknown key, since StatAccess logs both from one catch.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0], "[PlayerStats] : CurrencyAmount does NOT exist in DefaultPlayerStats.");
  EXPECT_EQ(errors[1], "[PlayerStats] : PlayerLevel does NOT exist in DefaultPlayerStats.");
  EXPECT_EQ(errors[2], "[PlayerStats] : NoSuchKey does NOT exist in DefaultPlayerStats.");
  EXPECT_EQ(data().PlayerLevel(), 1);
  EXPECT_FALSE(Stat(Keys::PlayerLevel)->IsDirty());
}

TEST_F(PlayerStatsTest, BoundsOfNumbersAndTheErrorForOtherTypes) {
  Boot();
  EXPECT_EQ(PlayerStats::GetMax<int>(Keys::CurrencyAmount), INT_MAX);
  EXPECT_EQ(PlayerStats::GetMin<int>(Keys::LeaderboardLeagueTypeIndex), -1);
  try {
    // The key exists and holds an int, but GetBound rejects a non-numeric T before any lookup, so
    // the error names the requested type.
    PlayerStats::GetMax<std::string>(Keys::CurrencyAmount);
    FAIL() << "expected CustomStatException";
  } catch (const CustomStatException& e) {
    EXPECT_STREQ(e.what(), "Given Type: String is NOT numerical");
  }
  // Float is numeric, so the lookup happens and the mismatch with the int stat is what throws.
  EXPECT_THROW(PlayerStats::GetMin<float>(Keys::CurrencyAmount), InvalidCastException);
  EXPECT_THROW(PlayerStats::GetMin<bool>(Keys::Vibration), CustomStatException);
}

TEST_F(PlayerStatsTest, PeriodicSaveRunsRightAfterInitializeThenEveryFifteenRealSeconds) {
  Boot();
  world().SetTimeScale(0);  // real time: a paused game still saves
  PlayerStats::Set(Keys::PlacedBrickCount, 4);
  world().Step(0.1);
  EXPECT_EQ(store().GetInt(Keys::PlacedBrickCount), 4) << "the first save runs in the first frame";
  PlayerStats::Set(Keys::PlacedBrickCount, 5);
  // The first save ran about 0.1 s in, so the next is due near 15.1 s. This stops at 14.9 s, just
  // short of it, and the further 0.3 s cross it.
  world().RunFor(14.8, 0.1);
  EXPECT_EQ(store().GetInt(Keys::PlacedBrickCount), 4);
  world().RunFor(0.3, 0.1);
  EXPECT_EQ(store().GetInt(Keys::PlacedBrickCount), 5);
  EXPECT_FALSE(Stat(Keys::PlacedBrickCount)->IsDirty());
}

TEST_F(PlayerStatsTest, PauseAndQuitSaveAndThePeriodicSaveThenFindsNothingDirty) {
  Boot();
  // Gets the routine's first save out of the way, so the 12 can reach the store through the pause
  // alone.
  world().Step(0.1);
  PlayerStats::Set(Keys::LeaderboardPosition, 12);
  PlayerStats::OnPauseStateChanged(false);
  EXPECT_EQ(store().GetInt(Keys::LeaderboardPosition), 1) << "resuming saves nothing";
  PlayerStats::OnPauseStateChanged(true);
  EXPECT_EQ(store().GetInt(Keys::LeaderboardPosition), 12);
  // Written behind the store's back: a clean stat is not written again, so this stays.
  store().SetInt(Keys::LeaderboardPosition, 99);
  world().RunFor(16, 0.5);
  EXPECT_EQ(store().GetInt(Keys::LeaderboardPosition), 99);

  PlayerStats::Set(Keys::LeaderboardPosition, 13);
  PlayerStats::OnAppQuit();
  EXPECT_EQ(store().GetInt(Keys::LeaderboardPosition), 13);
}

TEST_F(PlayerStatsTest, RestartLoadsStoredValuesUnclampedAndTheNextSetClamps) {
  Boot();
  data().SetLeaderboardPosition(40);
  data().SetFirstLevelCompleted(true);
  PlayerStats::OnAppQuit();
  store().SetInt(Keys::CurrencyAmount, -7);  // out of bounds on disk
  Restart();
  Boot();
  EXPECT_EQ(data().LeaderboardPosition(), 40);
  EXPECT_TRUE(data().FirstLevelCompleted());
  EXPECT_EQ(data().CurrencyAmount(), -7);
  EXPECT_FALSE(Stat(Keys::CurrencyAmount)->IsDirty());
  EXPECT_EQ(PlayerStats::GetMin<int>(Keys::CurrencyAmount), 0) << "loading keeps the registered bounds";
  // Set clamps -3 to the minimum 0, which also replaces the loaded -7.
  data().SetCurrencyAmount(-3);
  EXPECT_EQ(data().CurrencyAmount(), 0);
}

TEST_F(PlayerStatsTest, CoinsAndLevelAreOnDiskAtOnceSoAKillRightAfterLosesNeither) {
  Boot();
  // Spends the routine's immediate save before the changes; from here the setters have to write
  // for themselves.
  world().Step(0.1);
  data().AddCurrency(150);
  data().SetPlayerLevel(data().PlayerLevel() + 1);
  data().SetLeaderboardPosition(8);  // not urgent: waits for the next save
  Restart();                         // killed: no pause, no quit
  Boot();
  EXPECT_EQ(data().CurrencyAmount(), 150);
  EXPECT_EQ(data().PlayerLevel(), 2);
  EXPECT_EQ(data().LeaderboardPosition(), 1);
}

TEST_F(PlayerStatsTest, CoinsAreAddedInSixtyFourBitsAndClampedAtTheMaximum) {
  Boot();
  // In the row of 5 plus INT64_MAX even a 64-bit sum would overflow, so the addition has to
  // saturate. 100 minus 500 gives -400, which the lower bound lifts to 0.
  struct Case {
    int start;
    long long add;
    int expected;
  } cases[] = {
      {INT_MAX - 50, 150, INT_MAX},  // 32-bit addition would wrap negative and store 0
      {INT_MAX, 199, INT_MAX},
      {100, 199, 299},
      {100, -500, 0},
      {0, 4000000000LL, INT_MAX},
      {5, INT64_MAX, INT_MAX},
      {5, INT64_MIN, 0},
  };
  for (const Case& c : cases) {
    data().SetCurrencyAmount(c.start);
    data().AddCurrency(c.add);
    EXPECT_EQ(data().CurrencyAmount(), c.expected) << c.start << " + " << c.add;
    EXPECT_EQ(store().GetInt(Keys::CurrencyAmount), c.expected) << c.start << " + " << c.add;
  }
}

// ---- every stat kind through the store

struct Rival : ::Plugins::Utility::IObservableModel {
  std::string name;
  int score = 0;
  // Raises after the assignment, so listeners that write the item out see the new score. Assigning
  // score directly would notify nobody.
  void SetScore(int s) {
    score = s;
    PropertyChanged.Raise();
  }
  static constexpr auto SerialMembers() {
    return engine::serial::Members(engine::serial::Member("name", &Rival::name),
                                   engine::serial::Member("score", &Rival::score));
  }
};
using RivalList = ::Plugins::Utility::ObservableList<std::shared_ptr<Rival>>;
using Scores = ::Plugins::Utility::ObservableDict<std::string, int>;

// Builds new stats on each call. The second launch needs that: reusing the first dictionary would
// show its values without any load.
std::shared_ptr<StatDictionary> AllKinds() {
  auto d = std::make_shared<StatDictionary>();
  d->Add("F", std::make_shared<FloatStat>(0.f, 10.f, 2.5f));
  d->Add("L", std::make_shared<LongStat>(0, INT64_MAX, 5));
  d->Add("D", std::make_shared<DateStat>());
  d->Add("S", std::make_shared<StringStat>("hello"));
  d->Add("Ints", std::make_shared<::Plugins::OrvStats::Models::ListStat<int>>());
  d->Add("Rivals", std::make_shared<::Plugins::OrvStats::Models::ListStat<std::shared_ptr<Rival>>>());
  d->Add("Scores", std::make_shared<::Plugins::OrvStats::Models::DictStat<std::string, int>>());
  d->Add("Me", std::make_shared<::Plugins::OrvStats::Models::ObjectStat<Rival>>());
  return d;
}

TEST_F(PlayerStatsTest, EveryKindSurvivesARestart) {
  PlayerStats::Initialize(AllKinds());
  engine::DateTime when = *engine::DateTime::Create(2026, 12, 23, 10, 5, 9);
  // A double given to a float stat: the number is converted as well as held to the 0 to 10 bounds.
  PlayerStats::Set("F", 12.0);  // clamped to 10
  PlayerStats::Set("L", INT64_C(9000000000));
  PlayerStats::Set("D", when);
  PlayerStats::Set("S", std::string("world"));
  // Changes the collection through the pointer Get returns, with no Set on the stat; the list's
  // Changed event has to reach the stat and mark it dirty.
  PlayerStats::Get<std::shared_ptr<::Plugins::Utility::ObservableList<int>>>("Ints")->Add(3);
  auto rival = std::make_shared<Rival>();
  rival->name = "Ada";
  PlayerStats::Get<std::shared_ptr<RivalList>>("Rivals")->Add(rival);
  rival->SetScore(42);  // a change inside an item rewrites the list
  PlayerStats::Get<std::shared_ptr<Scores>>("Scores")->SetItem("a", 1);
  PlayerStats::Get<std::shared_ptr<Rival>>("Me")->SetScore(7);
  for (const char* key : {"F", "L", "D", "S", "Ints", "Rivals", "Scores", "Me"})
    EXPECT_TRUE(PlayerStats::Stats()->at(key)->IsDirty()) << key;
  PlayerStats::SaveDirtyStats();
  EXPECT_EQ(store().GetString("Rivals"), R"({"_list":[{"name":"Ada","score":42}]})");
  EXPECT_EQ(store().GetString("Scores"), R"({"_keys":["a"],"_values":[1]})");

  Restart();
  PlayerStats::Initialize(AllKinds());
  EXPECT_EQ(PlayerStats::Get<float>("F"), 10.f);
  EXPECT_EQ(PlayerStats::Get<std::int64_t>("L"), INT64_C(9000000000));
  EXPECT_EQ(PlayerStats::Get<engine::DateTime>("D"), when);
  EXPECT_EQ(PlayerStats::Get<std::string>("S"), "world");
  EXPECT_EQ(PlayerStats::Get<std::shared_ptr<::Plugins::Utility::ObservableList<int>>>("Ints")->Items(),
            std::vector<int>{3});
  auto rivals = PlayerStats::Get<std::shared_ptr<RivalList>>("Rivals");
  ASSERT_EQ(rivals->Count(), 1u);
  EXPECT_EQ((*rivals)[0]->score, 42);
  EXPECT_EQ(*PlayerStats::Get<std::shared_ptr<Scores>>("Scores")->Find("a"), 1);
  EXPECT_EQ(PlayerStats::Get<std::shared_ptr<Rival>>("Me")->score, 7);

  // Loaded items are watched again; removed ones no longer are.
  auto loaded = (*rivals)[0];
  loaded->SetScore(43);
  EXPECT_TRUE(PlayerStats::Stats()->at("Rivals")->IsDirty());
  PlayerStats::SaveDirtyStats();
  rivals->RemoveAt(0);
  // RemoveAt itself marks the list stat dirty; saving clears that, so a dirty flag after the next
  // SetScore could come only from a watch left behind.
  PlayerStats::SaveDirtyStats();
  loaded->SetScore(44);
  EXPECT_FALSE(PlayerStats::Stats()->at("Rivals")->IsDirty());
}

TEST_F(PlayerStatsTest, OlderStoredFormsStillLoad) {
  // Utc matters: its kind flag in the top bits of the binary form puts the number beyond the range
  // of ticks, which sends LoadKey to FromBinary.
  engine::DateTime when = *engine::DateTime::Create(2025, 2, 3, 4, 5, 6, 0, engine::DateTimeKind::Utc);
  store().SetLong("D", when.ToBinary());      // a date saved in the packed binary form
  store().SetString("Ints", "[4,5,6]");       // a bare array, before lists were wrapped
  store().SetString("Scores", "not json");    // damaged: starts empty, the game goes on
  PlayerStats::Initialize(AllKinds());
  EXPECT_EQ(PlayerStats::Get<engine::DateTime>("D").Ticks(), when.Ticks());
  // ObservableList::Read refuses anything but an object, so the bare array has to be handled by
  // the stat's Reconstruct.
  EXPECT_EQ(PlayerStats::Get<std::shared_ptr<::Plugins::Utility::ObservableList<int>>>("Ints")->Items(),
            (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(PlayerStats::Get<std::shared_ptr<Scores>>("Scores")->Count(), 0u);
}

// A complete stat whose type has no branch in LoadKey or WriteKey.
class DoubleStat : public BaseStat {
 public:
  std::type_index GetStatType() const override { return typeid(double); }
  std::string ToText() const override { return "0"; }

 protected:
  std::any Boxed() const override { return 0.0; }
};

TEST_F(PlayerStatsTest, AnUnsupportedKindIsAnInvalidCast) {
  // With X stored, Initialize takes the load path. Without it WriteKey would throw the same text
  // while seeding.
  store().SetInt("X", 1);
  auto d = std::make_shared<StatDictionary>();
  d->Add("X", std::make_shared<DoubleStat>());
  try {
    PlayerStats::Initialize(d);
    FAIL() << "expected InvalidCastException";
  } catch (const InvalidCastException& e) {
    EXPECT_STREQ(e.what(), "Wrong Type Double in default player data dictionary ");
  }
}

TEST_F(PlayerStatsTest, TempStatsBehaveAlikeAndTouchNoStore) {
  auto d = std::make_shared<StatDictionary>();
  d->Add("Coins", std::make_shared<IntStat>(0, 100));
  TempStats::Initialize(d);
  EXPECT_TRUE(TempStats::Set("Coins", 500));
  EXPECT_EQ(TempStats::Get<int>("Coins"), 100);
  EXPECT_EQ(TempStats::GetMax<int>("Coins"), 100);
  EXPECT_FALSE(store().HasKey("Coins"));
  log_.Clear();
  EXPECT_THROW(TempStats::Get<bool>("Coins"), InvalidCastException);
  // Same text as for PlayerStats apart from the log name, which Access gives to StatAccess.
  EXPECT_EQ(log_.On(engine::LogChannel::Error).at(0), "[TempStats] : Coins does NOT exist in DefaultPlayerStats.");
}

TEST_F(PlayerStatsTest, ANewWorldStartsWithFreshDefaults) {
  Boot();
  data().SetPlacedBrickCount(9);
  Restart();
  EXPECT_EQ(PlayerStats::Stats(), nullptr);
  // Reads the defaults before any load, so 0 shows that the 9 stayed with the old world's stats.
  EXPECT_EQ(std::dynamic_pointer_cast<IntStat>(PlayerData::Stats()->at(Keys::PlacedBrickCount))->Current.Get(), 0);
}

}  // namespace
}  // namespace Orvanta::Plugins::OrvStats
