#include "engine/core/stopwatch.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(StopwatchTest, CountsRealTimeAcrossStretchesAndIgnoresTheTimeScale) {
  World world;
  world.Step(5.0);  // time before the start never counts
  Stopwatch watch(world);
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedSeconds(), 0.0);

  watch.Start();
  world.SetTimeScale(0);  // a paused game: real time goes on
  world.RunFrames(4, 0.25);
  EXPECT_TRUE(watch.IsRunning());
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 1.0);
  watch.Start();  // a second Start does not restart
  world.Step(0.5);
  watch.Stop();
  world.Step(10.0);  // stopped: nothing counts
  EXPECT_FALSE(watch.IsRunning());
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 1.5);
  watch.Stop();
  watch.Start();
  world.Step(0.5);
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 2.0);

  watch.Restart();
  EXPECT_TRUE(watch.IsRunning());
  EXPECT_EQ(watch.ElapsedSeconds(), 0.0);
  world.Step(2.0);  // far past the frame-time cap: the unscaled clock is not capped
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 2.0);
  watch.Reset();
  EXPECT_FALSE(watch.IsRunning());
  world.Step(1.0);
  EXPECT_EQ(watch.ElapsedSeconds(), 0.0);
}

TEST(StopwatchTest, DefaultOneTakesTheCurrentWorldAtStart) {
  World world;
  Stopwatch watch = Stopwatch();
  watch.Start();
  world.Step(0.75);
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 0.75);
  Stopwatch started = Stopwatch::StartNew(world);
  world.Step(0.25);
  EXPECT_DOUBLE_EQ(started.ElapsedSeconds(), 0.25);
  EXPECT_DOUBLE_EQ(watch.ElapsedSeconds(), 1.0);
}

}  // namespace
}  // namespace engine
