#include "engine/platform/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/render/display_settings.h"

namespace engine {
namespace {

// A made-up clock: each frame's work takes 1 ms, a sleep jumps to its end.
struct FakeTime {
  double now = 100;
  FrameClock Clock() {
    return {[this] { return now; }, [this](double until) { now = std::max(now, until); }};
  }
};

// Changes the display settings from a frame's update, as a level's start or the quality tuner does.
struct DisplayChanger : Component {
  FakeTime* time = nullptr;
  std::uint64_t atFrame = 0;
  int fps = 0, vsync = 0;
  void Update() override {
    time->now += 0.001;
    if (world().time().frameCount != atFrame) return;
    world().GetService<DisplaySettings>().SetTargetFrameRate(fps);
    world().GetService<DisplaySettings>().SetVSyncCount(vsync);
  }
};

TEST(FrameLoopTest, PacesByTheDisplaySettingsSetWhileTheGameRunsNotByTheStartUpOnes) {
  struct Case {
    const char* who;
    int fps, vsync;
    double period;  // on a 120 Hz display whose swap does not wait
  } cases[] = {
      {"a level's start", 50, 2, 1.0 / 50},
      {"the quality tuner on a weak device", 30, 0, 1.0 / 30},
      {"the quality tuner on a fast device", 100, 0, 1.0 / 100},
  };
  for (const Case& c : cases) {
    World world;
    world.GetService<DisplaySettings>().SetTargetFrameRate(60);  // the start-up options
    world.GetService<DisplaySettings>().SetVSyncCount(1);
    FakeTime time;
    auto* changer = world.CreateObject("Changer")->AddComponent<DisplayChanger>();
    changer->time = &time;
    changer->atFrame = 30;
    changer->fps = c.fps;
    changer->vsync = c.vsync;
    FrameLoop loop(world, time.Clock());
    auto frames = [&](int n) {
      for (int i = 0; i < n; ++i) {
        loop.StepWorld();
        loop.WaitForNextFrame(120, false);
      }
    };
    frames(30);
    EXPECT_NEAR(world.time().unscaledDeltaTime, 1.0 / 60, 1e-4) << c.who << ": before the change";
    frames(20);  // the change, and a few frames to settle
    const double start = time.now;
    frames(60);
    EXPECT_NEAR((time.now - start) / 60, c.period, 1e-6) << c.who;
    EXPECT_NEAR(world.time().unscaledDeltaTime, c.period, 1e-4) << c.who << ": the world steps by the paced time";
  }
}

TEST(FrameLoopTest, AFixedFrameStepsThatLongAndNeverSleeps) {
  World world;
  FakeTime time;
  int sleeps = 0;
  FrameClock clock = time.Clock();
  clock.sleepUntil = [&](double) { ++sleeps; };
  FrameLoop loop(world, clock, 1.0 / 60);
  for (int i = 0; i < 120; ++i) {
    loop.StepWorld();
    loop.WaitForNextFrame(60, false);
  }
  EXPECT_NEAR(world.time().unscaledTime, 2.0, 1e-6);
  EXPECT_EQ(sleeps, 0);
}

}  // namespace
}  // namespace engine
