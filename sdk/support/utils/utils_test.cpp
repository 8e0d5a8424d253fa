/*
 * Exercises the small helpers the game code leans on: a singleton component base, an
 * insertion-ordered dictionary, timestamp conversion and device facts. The singleton tests turn on
 * wake timing, so they build objects inside a construction scope, which holds back waking until
 * the scope closes, and then step the world so that removals take effect. The dictionary tests
 * move data between the live entries and a pair of optional arrays. The device test swaps the
 * world's device facts for ones read from a temporary directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "sdk/support/utils/serializable_dictionary.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts {
// A scene singleton that counts its start-up work.
class Counter : public KelvoUtils::SingletonBehaviour<Counter> {
 public:
  // Tells one-time setup from repeated setup: it must read 1 even when Instance() reached the
  // component before its own wake step.
  int awakes = 0;

 protected:
  void OnAwake() override { ++awakes; }
};

// Reads the singleton from its own wake step.
class EarlyReader : public engine::Component {
 public:
  // Stays null if the wake step has not run or found no singleton, so the test asserts on it
  // before reading through it.
  Counter* seen = nullptr;

 protected:
  void Awake() override { seen = Counter::Instance(); }
};
}  // namespace Game::Scripts

namespace KelvoUtils {
namespace {

using Game::Scripts::Counter;
using Game::Scripts::EarlyReader;

// Each test gets a new world and a new log capture, so singleton lookups and error counts start
// from nothing.
class UtilsTest : public ::testing::Test {
 protected:
  engine::World world;
  engine::LogCapture capture;
};

TEST_F(UtilsTest, DuplicateSingletonRemovesItsOwnObject) {
  engine::GameObject* first;
  engine::GameObject* second;
  {
    // Both objects exist before either wakes, so the duplicate is settled during waking and not
    // while the scene is still being built.
    engine::World::ConstructionScope scope(world);
    first = world.CreateObject("first");
    first->AddComponent<Counter>();
    second = world.CreateObject("second");
    second->AddComponent<Counter>();
  }
  // The step below destroys this object, so the raw pointer could not be tested afterwards. The
  // handle turns false instead.
  engine::Handle<engine::GameObject> secondHandle(second);
  world.Step(0.1);
  EXPECT_EQ(Counter::Instance(), first->GetComponent<Counter>());
  EXPECT_EQ(Counter::Instance()->awakes, 1);
  EXPECT_FALSE(secondHandle);
}

TEST_F(UtilsTest, EarlyReadCallsOnAwakeOnceBeforeTheSingletonWakes) {
  EarlyReader* reader;
  {
    engine::World::ConstructionScope scope(world);
    // The reader is created first on purpose: without the scope it would wake while the world
    // holds no Counter at all.
    reader = world.CreateObject("reader")->AddComponent<EarlyReader>();
    world.CreateObject("singleton")->AddComponent<Counter>();
  }
  ASSERT_NE(reader->seen, nullptr);
  EXPECT_EQ(reader->seen->awakes, 1);
}

// Two reads give two errors, which shows that a failed lookup is not remembered and the next read
// searches again.
TEST_F(UtilsTest, MissingSingletonLogsOnEveryRead) {
  EXPECT_EQ(Counter::Instance(), nullptr);
  EXPECT_EQ(Counter::Instance(), nullptr);
  auto errors = capture.On(engine::LogChannel::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "An instance of Game.Scripts.Counter is needed in the scene, but there is none.");
}

TEST_F(UtilsTest, DestroyedSingletonIsLookedUpAgain) {
  engine::GameObject* a = world.CreateObject("a");
  a->AddComponent<Counter>();
  ASSERT_NE(Counter::Instance(), nullptr);
  world.Destroy(a);
  // Lets the destruction finish before b is added, so that b is the only Counter the lookup can
  // find.
  world.Step(0.1);
  Counter* b = world.CreateObject("b")->AddComponent<Counter>();
  EXPECT_EQ(Counter::Instance(), b);
  EXPECT_EQ(b->awakes, 1);
}

TEST_F(UtilsTest, EachWorldKeepsItsOwnInstance) {
  Counter* here = world.CreateObject("here")->AddComponent<Counter>();
  ASSERT_EQ(Counter::Instance(), here);
  // Creating a second world makes it the current one, so Instance() changes its answer although
  // the first world still lives.
  engine::World other;
  EXPECT_EQ(Counter::Instance(), nullptr);  // the older world's instance is not this world's
  Counter* there = other.CreateObject("there")->AddComponent<Counter>();
  EXPECT_EQ(Counter::Instance(), there);
  EXPECT_EQ(there->awakes, 1);
  // The duplicate is judged against the singleton of the world it belongs to, not that of the
  // current world. A handle is held because the step removes the component.
  engine::Handle<Counter> duplicate = world.CreateObject("dup")->AddComponent<Counter>();  // wakes in its world
  world.Step(0.1);
  EXPECT_FALSE(duplicate);
  EXPECT_EQ(here->awakes, 1);
}

using Dict = SerializableDictionary::SerializableDictionary<std::string, int>;

TEST_F(UtilsTest, DictionaryKeepsInsertionOrderAndRoundTripsItsArrays) {
  Dict d;
  d.Add("b", 2);
  d.Add("a", 1);
  d["c"] = 3;
  // Add refuses a key that is present, while operator[] above inserts a missing one. The failed
  // call must leave the order b, a, c untouched.
  EXPECT_THROW(d.Add("a", 9), std::invalid_argument);
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"b", "a", "c"}));
  d.OnBeforeSerialize();
  EXPECT_EQ(*d.SerializedKeys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*d.SerializedValues(), (std::vector<int>{2, 1, 3}));

  Dict loaded;
  // Three pairs with a repeated key load as two entries: x is first 1, then y is 2, then x becomes
  // 3.
  loaded.SetSerializedArrays(std::vector<std::string>{"x", "y", "x"}, std::vector<int>{1, 2, 3});
  loaded.OnAfterDeserialize();
  EXPECT_EQ(loaded.Count(), 2u);
  EXPECT_EQ(loaded.at("x"), 3);  // a later equal key overwrites
  EXPECT_FALSE(loaded.SerializedKeys().has_value());
}

TEST_F(UtilsTest, DictionaryIgnoresMismatchedOrMissingArrays) {
  Dict d;
  d.Add("keep", 1);
  // Two keys against one value cannot be paired up, so the load is skipped as a whole and the
  // existing entry stays.
  d.SetSerializedArrays(std::vector<std::string>{"a", "b"}, std::vector<int>{1});
  d.OnAfterDeserialize();
  d.SetSerializedArrays(std::nullopt, std::vector<int>{1});
  d.OnAfterDeserialize();
  EXPECT_EQ(d.Count(), 1u);
  EXPECT_EQ(d.at("keep"), 1);
  EXPECT_TRUE(d.Remove("keep"));
  EXPECT_FALSE(d.ContainsKey("keep"));
  int out = 0;
  EXPECT_FALSE(d.TryGetValue("keep", out));
}

}  // namespace
}  // namespace KelvoUtils

#include "sdk/support/utils/date_time_extensions.h"

namespace KelvoUtils {
namespace {

TEST(DateTimeExtensionsTest, UnsetTimestampsGiveTheEarliestDateTime) {
  // The argument's type picks the unit, 32 bits for seconds and 64 bits for milliseconds, so the
  // literals here and below carry explicit types.
  for (std::int32_t s : {0, -1, INT32_MIN}) EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(s), engine::DateTime::MinValue());
  for (std::int64_t ms : {std::int64_t{0}, std::int64_t{-5}}) {
    EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(ms), engine::DateTime::MinValue());
  }
}

TEST(DateTimeExtensionsTest, SecondsAndMillisecondsAgree) {
  engine::DateTime a = DateTimeExtensions::FromUnixTimestamp(std::int32_t{1});
  engine::DateTime b = DateTimeExtensions::FromUnixTimestamp(std::int64_t{1000});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Kind(), engine::DateTimeKind::Utc);
  EXPECT_EQ(a.Ticks(), engine::DateTime::UnixEpochTicks + engine::TimeSpan::TicksPerSecond);
  // About 55.98 average years after 1970, so a small error in the conversion would push the result
  // over the year's end.
  EXPECT_EQ(DateTimeExtensions::FromUnixTimestamp(std::int32_t{1766484309}).Year(), 2025);
}

}  // namespace
}  // namespace KelvoUtils

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/platform/device.h"
#include "sdk/support/utils/device_utility.h"

namespace KelvoUtils {
namespace {

TEST(DeviceUtilityTest, ReportsTheWorldsDeviceFactsAndNeverTheRawMachineId) {
  // The process id keeps test runs that overlap on one machine out of each other's directory.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("varnhold-devutil-" + std::to_string(::getpid()));
  // Left empty, so no hardware name can be read and the model comes out as "Desktop".
  std::filesystem::create_directories(dir / "dmi");
  std::ofstream(dir / "machine-id") << "0123456789abcdef0123456789abcdef\n";
  std::ofstream(dir / "os-release") << "PRETTY_NAME=\"Testix 9\"\n";
  engine::DeviceFactsDef def;
  def.machineIdPaths = {(dir / "machine-id").string()};
  def.osReleasePaths = {(dir / "os-release").string()};
  def.dmiDirectory = (dir / "dmi").string();
  def.kernelName = "Linux";
  def.kernelRelease = "6.1.0";
  engine::World world;
  world.GetService<engine::DeviceFacts>() = engine::DeviceFacts(def);
  EXPECT_EQ(DeviceUtility::GetDeviceOs(), "Linux 6.1.0 Testix 9");
  EXPECT_EQ(DeviceUtility::GetDeviceModel(), "Desktop");
  std::string id = DeviceUtility::GetDeviceUniqueId();
  EXPECT_EQ(id.size(), 64u);
  // The raw id is this 16-character half written twice, so searching for the half also catches the
  // whole.
  EXPECT_EQ(id.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(id, DeviceUtility::GetDeviceUniqueId());  // stable
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace KelvoUtils
