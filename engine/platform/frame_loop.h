#pragma once
// The game loop's timing: how long each frame's world step is, and when the next frame may start.
// Pacing follows the world's DisplaySettings as they stand when a frame ends, so a frame rate or
// sync count set while the game runs (a level's 50 fps, the quality tuner) takes over from the
// start-up options with the next frame. Time comes from a clock the caller gives, seconds on one
// steady clock, so tests drive the loop with made-up times.

#include <functional>

#include "engine/core/world.h"
#include "engine/platform/frame_pacer.h"

namespace engine {

struct FrameClock {
  std::function<double()> now;                    // seconds on a steady clock
  std::function<void(double until)> sleepUntil;  // returns at `until` or later
  // The process's steady clock and a real sleep.
  static FrameClock Steady();
};

class FrameLoop {
 public:
  // `fixedFrameSeconds` > 0: every frame steps that long and nothing sleeps (a simulated clock);
  // otherwise frames step by the measured time between their starts.
  FrameLoop(World& world, FrameClock clock, double fixedFrameSeconds = 0);

  // Starts a frame: steps the world by the time since the last frame (the first: since the loop
  // was made) began.
  void StepWorld();
  // Replaces each frame's step length before the world takes it (given the measured or fixed
  // one): a recorder rounds it to what its file holds, a replay hands back the recorded one.
  void SetStepFilter(std::function<double(double seconds)> filter) { filter_ = std::move(filter); }
  // Seconds the world was stepped by in the current frame.
  double lastStepSeconds() const { return lastStep_; }
  // Seconds since the current frame began.
  double SecondsInFrame() const;
  // Ends the frame once it is shown: sleeps until the next may start, by the display settings
  // now in force, on a display of `refreshHz` that accepted the sync count when `syncRequested`.
  void WaitForNextFrame(double refreshHz, bool syncRequested);
  // True while the buffer swap was found to wait for the vertical refresh.
  bool vsyncInEffect() const { return pacer_.vsyncInEffect(); }

 private:
  World& world_;
  FrameClock clock_;
  double fixedFrame_;
  double frameStart_;
  FramePacer pacer_;
  std::function<double(double)> filter_;
  double lastStep_ = 0;
};

}  // namespace engine
