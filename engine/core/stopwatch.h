#pragma once
// Measures real time on a world's unscaled clock: it ignores the time scale (a paused game still
// counts) and moves exactly with World::Step under a manual clock. It reads its world on every call,
// so it must not outlive that world (a component's stopwatch dies with it).

#include "engine/core/world.h"

namespace engine {

class Stopwatch {
 public:
  // On the clock of `world`; stopped at zero.
  explicit Stopwatch(const World& world) : world_(&world) {}
  // On the clock of World::Current() at the first Start; stopped at zero.
  Stopwatch() = default;
  // A running stopwatch on `world`.
  static Stopwatch StartNew(const World& world);

  // Starts or resumes; nothing while running.
  void Start();
  // Pauses, keeping the elapsed time; nothing while stopped.
  void Stop();
  // Stops and clears the elapsed time.
  void Reset();
  // Clears the elapsed time and starts again.
  void Restart();
  // Elapsed real seconds over every running stretch so far.
  double ElapsedSeconds() const;
  bool IsRunning() const { return running_; }

 private:
  double Now() const { return world_ ? world_->time().unscaledTime : 0.0; }

  const World* world_ = nullptr;
  bool running_ = false;
  double startedAt_ = 0;   // unscaled time of the current stretch's start
  double accumulated_ = 0; // seconds of the stretches already stopped
};

}  // namespace engine
