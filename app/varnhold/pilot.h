#pragma once
// Plays the game in headless runs through the same pointer events a finger makes: taps the
// screen while the level's truck waits (or a tutorial asks for a tap), and holds the brake while
// the road ahead turns sharply enough to slide the truck off its range. A reckless pilot never
// brakes, to show what a curve taken at full speed does.

#include "engine/core/math.h"
#include "engine/core/world.h"

namespace varnhold {

struct PilotDef {
  float lookAheadSeconds = 1.4f;  // how far ahead it reads the road, in seconds at the current speed
  float brakeSlide = 2.6f;        // predicted sideways slide (local units) above which it brakes
  bool reckless = false;          // never brakes
};

class Pilot {
 public:
  explicit Pilot(const PilotDef& def = {}) : def_(def) {}
  // Called once per frame after the world's step; presses or releases the pointer.
  void Fly(engine::World& world);
  // Lets go of the pointer if it is held (the level is over, or something else takes the pointer).
  void Release(engine::World& world) { SetPressed(world, false); tapFrames_ = 0; }

 private:
  void SetPressed(engine::World& world, bool pressed);
  PilotDef def_;
  bool pressed_ = false;
  int tapFrames_ = 0;
};

}  // namespace varnhold
