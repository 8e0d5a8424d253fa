#include "engine/core/world_local.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<std::string>* g_log = nullptr;

// A front's state: counts calls and tells when it is destroyed.
struct Counter {
  int calls = 0;
  std::string owner;
  ~Counter() {
    if (g_log) g_log->push_back("~" + owner);
  }
};
using Local = WorldLocal<Counter>;

// Reaches the static front from its callbacks, the way library code does.
class Caller : public Component {
 public:
  void Update() override { Local::Get().calls += 1; }
  void OnDestroy() override { Local::Get().calls += 100; }
};

class WorldLocalTest : public ::testing::Test {
 protected:
  WorldLocalTest() { g_log = &log; }
  ~WorldLocalTest() override { g_log = nullptr; }
  std::vector<std::string> log;
};

TEST_F(WorldLocalTest, EachWorldStartsCleanAndTakesItsStateAlong) {
  {
    World a;
    EXPECT_EQ(Local::Find(), nullptr);  // nothing made before first use
    Local::Get().calls = 5;
    Local::Get().owner = "a";
    EXPECT_EQ(Local::Find(), &Local::Get());
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~a"}));
  World b;
  EXPECT_EQ(Local::Get().calls, 0);
  EXPECT_EQ(Local::Get().owner, "");
}

TEST_F(WorldLocalTest, WithoutAWorldTheStandInIsNoWorldsState) {
  Local::Get().calls = 7;  // stand-in
  EXPECT_EQ(Local::Find(), nullptr);
  World w;
  EXPECT_EQ(Local::Get().calls, 0);
  Local::Get().calls = 1;
}

TEST_F(WorldLocalTest, CallbacksReachTheirOwnWorldWhileANewerOneExists) {
  auto older = std::make_unique<World>();
  older->CreateObject("caller")->AddComponent<Caller>();
  Local::Get().owner = "older";
  World newer;
  Local::Get().owner = "newer";
  EXPECT_EQ(World::Current(), &newer);

  older->RunFrames(3, 0.1);  // a stepping world is current for its frame
  EXPECT_EQ(World::Current(), &newer);
  EXPECT_EQ(Local::Of(*older).calls, 3);
  EXPECT_EQ(Local::Get().calls, 0);

  older.reset();  // destroyed first, out of creation order: its OnDestroy still finds its own state
  EXPECT_EQ(log, (std::vector<std::string>{"~older"}));
  EXPECT_EQ(World::Current(), &newer);
  EXPECT_EQ(Local::Get().calls, 0);
  EXPECT_EQ(Local::Get().owner, "newer");
}

TEST_F(WorldLocalTest, CurrentFollowsLiveWorldsInAnyOrderOfDestruction) {
  auto a = std::make_unique<World>();
  auto b = std::make_unique<World>();
  auto c = std::make_unique<World>();
  EXPECT_EQ(World::Current(), c.get());
  c.reset();
  EXPECT_EQ(World::Current(), b.get());
  b->Step(0.1);
  EXPECT_EQ(World::Current(), b.get());
  a.reset();  // the older world, below the current one
  EXPECT_EQ(World::Current(), b.get());
  b.reset();
  EXPECT_EQ(World::Current(), nullptr);
}

// A service whose destructor reaches a front that was never used: the state it makes is destroyed
// in turn, not left behind or made in a map being torn down.
struct LateUser : WorldService {
  explicit LateUser(World&) {}
  ~LateUser() override { Local::Get().owner = "late"; }
};

TEST_F(WorldLocalTest, StateMadeDuringTearDownIsDestroyedToo) {
  {
    World w;
    w.GetService<LateUser>();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~late"}));
}

}  // namespace
}  // namespace engine
