/*
 * Drives the connection monitor with a simulated device: tests override the reachability, advance
 * the world by frames of fixed length and check the flag, the event history and the deferred
 * actions. One test follows a single world through connecting, losing the network and switching
 * network type. The other destroys a world and checks that nothing from it carries over to the
 * next.
 */
#include "sdk/support/net/internet_connection_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/world.h"

namespace KelvoUtils {
namespace {

using engine::NetworkReachability;

class InternetConnectionControllerTest : public ::testing::Test {
 protected:
  InternetConnectionControllerTest() {
    // Set before any test calls Initialize, so monitoring starts from a disconnected device.
    device().SetReachabilityOverride(NetworkReachability::NotReachable);
    token = InternetConnectionController::StatusChanged().Add([this](bool s) { changes.push_back(s); });
  }
  // The destructor body runs before the members are destroyed, so the world and its event still
  // exist here.
  ~InternetConnectionControllerTest() override { InternetConnectionController::StatusChanged().Remove(token); }
  engine::DeviceFacts& device() { return world.GetService<engine::DeviceFacts>(); }

  // Declared first, so it is constructed before the constructor body uses it and destroyed after
  // the other members.
  engine::World world;
  std::vector<bool> changes;
  engine::EventToken token = 0;
};

TEST_F(InternetConnectionControllerTest, FollowsReachabilityAndRunsDeferredActionsOnce) {
  InternetConnectionController::Initialize();
  EXPECT_FALSE(InternetConnectionController::HasConnection());
  int deferred = 0;
  InternetConnectionController::DoAfterConnectionAvailable([&] { ++deferred; });
  // Each action adds a different power of ten, so the total shows which ones ran and how often: 11
  // means both ran once.
  InternetConnectionController::DoAfterConnectionAvailable([&] { deferred += 10; });

  device().SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
  world.RunFrames(3, 0.5);  // the first check runs one frame after Initialize, then every second
  EXPECT_TRUE(InternetConnectionController::HasConnection());
  EXPECT_EQ(changes, (std::vector<bool>{true}));
  EXPECT_EQ(deferred, 11);

  // Flight mode: noticed within about a second.
  device().SetReachabilityOverride(NetworkReachability::NotReachable);
  // Ten frames of 0.1 s make up one second, the polling interval.
  world.RunFrames(10, 0.1);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  // Registered while disconnected, so it waits for the next true and brings the total from 11 to
  // 111.
  InternetConnectionController::DoAfterConnectionAvailable([&] { deferred += 100; });
  // Carrier after LAN is a new reachability but the same flag: one change only.
  device().SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
  // 1.1 s is just over one polling interval, so at least one check sees the new value.
  world.RunFrames(11, 0.1);
  device().SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
  world.RunFrames(11, 0.1);
  EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(deferred, 111);

  // Connected now: runs at once; earlier deferred actions never run again.
  InternetConnectionController::DoAfterConnectionAvailable([&] { deferred += 1000; });
  // No frame has run since the call, so the action must have run inside it.
  EXPECT_EQ(deferred, 1111);
  InternetConnectionController::Initialize();  // a second call changes nothing
  world.RunFrames(11, 0.1);
  EXPECT_EQ(changes.size(), 3u);
}

TEST(InternetConnectionControllerWorldTest, ANewWorldStartsDisconnectedWithNoOldSubscribers) {
  int oldWorldCalls = 0;
  {
    engine::World w;
    w.GetService<engine::DeviceFacts>().SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    InternetConnectionController::Initialize();
    // Holds without running a frame because Initialize applies the reachability itself.
    EXPECT_TRUE(InternetConnectionController::HasConnection());
    // Deliberately not removed: the subscription should end with this world's event.
    InternetConnectionController::StatusChanged().Add([&](bool) { ++oldWorldCalls; });
  }
  EXPECT_FALSE(InternetConnectionController::HasConnection());  // no world

  engine::World w;
  engine::DeviceFacts& device = w.GetService<engine::DeviceFacts>();
  device.SetReachabilityOverride(NetworkReachability::NotReachable);
  EXPECT_FALSE(InternetConnectionController::HasConnection());
  int deferred = 0;
  // Subscribing works before Initialize, since the event belongs to the world's state and not to
  // the running monitor.
  InternetConnectionController::DoAfterConnectionAvailable([&] { ++deferred; });
  w.RunFrames(3, 0.5);
  EXPECT_EQ(deferred, 0);  // not monitored in this world until Initialize
  InternetConnectionController::Initialize();
  device.SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
  w.RunFrames(3, 0.5);
  EXPECT_TRUE(InternetConnectionController::HasConnection());
  // The action registered before monitoring began still runs, once, at the first change to
  // connected.
  EXPECT_EQ(deferred, 1);
  // The new world's flag did change, so a subscriber carried over from the old world would have
  // been counted.
  EXPECT_EQ(oldWorldCalls, 0);
}

}  // namespace
}  // namespace KelvoUtils
