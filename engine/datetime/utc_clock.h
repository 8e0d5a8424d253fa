#pragma once
// The world's wall clock. By default it reads the system clock. A test pins it with Set; from then
// on it moves only with the world's unscaled (real) time, so World::Step(1.0) is also one second of
// UTC, and Advance jumps it without a frame (a night with the game closed). DateTime::UtcNow() and
// DateTime::Now() read the current world's clock when one was made.

#include "engine/core/world.h"
#include "engine/datetime/datetime.h"

namespace engine {

class UtcClock : public WorldService {
 public:
  explicit UtcClock(World& world) : world_(world) {}

  // The current UTC time: the system clock, or the pinned time plus real time since then.
  DateTime UtcNow() const;
  // Pins the clock at `now` (Local is converted, Unspecified taken as UTC).
  void Set(DateTime now);
  // Moves a pinned clock by `span` (may be negative); pins it at the system time first if needed.
  void Advance(TimeSpan span);
  // Unpins: back to the system clock.
  void UseSystemClock() { pinned_ = false; }
  // True while pinned by Set or Advance.
  bool IsPinned() const { return pinned_; }

 private:
  World& world_;
  bool pinned_ = false;
  DateTime base_;
  double baseUnscaledTime_ = 0;  // the world's unscaled time when base_ was taken
};

// The system clock as UTC, never a pinned one.
DateTime SystemUtcNow();

}  // namespace engine
