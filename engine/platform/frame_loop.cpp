/*
 * Steps the world once per frame, then sleeps until the pacer lets the next one start. Both work
 * from the frame start that StepWorld records, so it has to run before WaitForNextFrame in each
 * frame.
 */
#include "engine/platform/frame_loop.h"

#include <chrono>
#include <thread>

#include "engine/render/display_settings.h"

namespace engine {

FrameClock FrameClock::Steady() {
  using Clock = std::chrono::steady_clock;
  return {[] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); },
          [](double until) {
            std::this_thread::sleep_until(
                Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(until))));
          }};
}

// Reads the member clock_, already initialised because it is declared before frameStart_; the
// parameter has been moved from.
FrameLoop::FrameLoop(World& world, FrameClock clock, double fixedFrameSeconds)
    : world_(world), clock_(std::move(clock)), fixedFrame_(fixedFrameSeconds), frameStart_(clock_.now()) {}

void FrameLoop::StepWorld() {
  const double now = clock_.now();
  double dt = fixedFrame_;
  if (fixedFrame_ <= 0) dt = now - frameStart_;
  // Stored before the filter runs, so a replaced step length changes neither pacing nor the next
  // measured step.
  frameStart_ = now;
  if (filter_) dt = filter_(dt);
  lastStep_ = dt;
  world_.Step(dt);
}

double FrameLoop::SecondsInFrame() const { return clock_.now() - frameStart_; }

void FrameLoop::WaitForNextFrame(double refreshHz, bool syncRequested) {
  if (fixedFrame_ > 0) return;
  const DisplaySettings& display = world_.GetService<DisplaySettings>();
  clock_.sleepUntil(pacer_.FrameDone(frameStart_, clock_.now(), display.targetFrameRate(), display.vSyncCount(),
                                     refreshHz, syncRequested));
}

}  // namespace engine
