#include "engine/platform/frame_pacer.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Runs `frames` frames on a made-up clock: each frame works `work` seconds, and its swap returns
// at the next refresh when `swapWaits`, at once otherwise. Returns the time the last frame ended.
struct Loop {
  FramePacer pacer;
  double now = 0;
  double Run(int frames, double work, int fps, int vsync, double hz, bool syncSet, bool swapWaits) {
    for (int i = 0; i < frames; ++i) {
      double start = now;
      now += work;
      if (swapWaits && vsync > 0) {
        double refresh = 1.0 / hz;
        // The swap returns at the vsync-th refresh after the work is done.
        double next = (static_cast<long long>(now / refresh + 1e-9) + vsync) * refresh;
        now = next;
      }
      now = pacer.FrameDone(start, now, fps, vsync, hz, syncSet);
    }
    return now;
  }
};

TEST(FramePacerTest, PeriodIsTheSlowerOfTheTargetAndTheSyncCount) {
  struct Case {
    int fps, vsync;
    double hz, period;
  };
  for (const Case& c : {Case{60, 0, 60, 1.0 / 60}, Case{30, 0, 60, 1.0 / 30}, Case{50, 2, 60, 1.0 / 30},
                        Case{50, 0, 60, 1.0 / 50}, Case{60, 1, 120, 1.0 / 60}, Case{200, 1, 144, 1.0 / 144},
                        Case{0, 0, 60, 1.0 / 60}, Case{60, 1, 0, 1.0 / 60}}) {
    EXPECT_DOUBLE_EQ(FramePacer::Period(c.fps, c.vsync, c.hz), c.period) << c.fps << " fps, vsync " << c.vsync;
  }
}

TEST(FramePacerTest, WithoutSyncTheLoopSleepsToTheTarget) {
  Loop loop;
  // 600 frames of 1 ms work at 60 a second take 10 s: the grid does not drift.
  EXPECT_NEAR(loop.Run(600, 0.001, 60, 0, 60, false, false), 10.0, 1e-6);
  EXPECT_FALSE(loop.pacer.vsyncInEffect());
}

TEST(FramePacerTest, ARequestedSyncThatTheDisplayIgnoresStillGivesTheTargetRate) {
  // A virtual display accepts the swap interval but never waits: the loop must not run free.
  Loop loop;
  EXPECT_NEAR(loop.Run(600, 0.001, 60, 1, 60, true, false), 10.0, 1e-6);
  EXPECT_FALSE(loop.pacer.vsyncInEffect());
  Loop two;
  EXPECT_NEAR(two.Run(300, 0.001, 50, 2, 60, true, false), 10.0, 1e-6);  // 2 refreshes: 30 a second
}

TEST(FramePacerTest, AWorkingSyncPacesTheLoopWithoutExtraSleep) {
  Loop loop;
  double end = loop.Run(600, 0.004, 60, 1, 60, true, true);
  EXPECT_TRUE(loop.pacer.vsyncInEffect());
  EXPECT_NEAR(end, 10.0, 1.0 / 60 + 1e-6);  // one frame per refresh, none skipped
  Loop two;
  EXPECT_NEAR(two.Run(300, 0.004, 60, 2, 60, true, true), 10.0, 2.0 / 60 + 1e-6);
  EXPECT_TRUE(two.pacer.vsyncInEffect());
}

TEST(FramePacerTest, ChangesAtRunTimeApplyFromTheNextFrameAndAStallCausesNoBurst) {
  Loop loop;
  double t = loop.Run(60, 0.001, 60, 0, 60, false, false);
  EXPECT_NEAR(t, 1.0, 1e-6);
  t = loop.Run(30, 0.001, 30, 0, 60, false, false);  // the quality tuner lowers the target
  EXPECT_NEAR(t, 2.0, 1.0 / 60 + 1e-6);
  // One frame of 1 s work, then frames at the normal spacing again, not a run of catch-up frames.
  double before = loop.now;
  loop.Run(1, 1.0, 30, 0, 60, false, false);
  EXPECT_GE(loop.now - before, 1.0);
  double afterStall = loop.now;
  loop.Run(3, 0.001, 30, 0, 60, false, false);
  EXPECT_NEAR(loop.now - afterStall, 3.0 / 30, 1e-6);
}

}  // namespace
}  // namespace engine
