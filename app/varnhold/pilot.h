#pragma once
// Plays the game in headless runs through the same pointer events a finger makes: taps the
// screen while the level's truck waits (or a tutorial asks for a tap), holds the brake while the
// road ahead turns sharply enough to slide the truck off its range, and stops before a crossing
// whose traffic would meet the truck in the lane (or whose light is red), rolling on once the lane
// is clear. A reckless pilot never brakes, to show what a curve taken at full speed does.

#include <vector>

#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/spline/spline.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/traffic/car_spawn_behaviour.h"

namespace varnhold {

struct PilotDef {
  float lookAheadSeconds = 1.4f;   // how far ahead it reads the road, in seconds at the current speed
  float brakeSlide = 2.6f;         // predicted sideways slide (local units) above which it brakes
  float trafficGapSeconds = 0.8f;  // time kept between the truck and a car through the lane
  float stopMargin = 2.5f;         // metres kept before the lane when stopping for traffic
  float foresightSeconds = 8.0f;   // how far ahead in time it predicts the truck and the cars
  bool reckless = false;           // never brakes
  float startWaitSeconds = 0;      // game seconds it lets a waiting truck (or a tap tutorial) wait before tapping
};

// One crossing of the truck's road, as the pilot measured it when the level began.
struct CrossingView {
  engine::Handle<Game::Scripts::Traffic::CarSpawnBehaviour> traffic;
  float roadDistance = 0;   // metres along the truck's road where the cars' lane crosses it
  float laneDistance = 0;   // metres along the cars' spline where it meets the road
};

// A span of time (seconds from now) during which something is in the shared stretch of a crossing.
struct Window {
  float from = 0, to = 0;
  bool Overlaps(const Window& o, float gap) const { return from < o.to + gap && o.from < to + gap; }
};

class Pilot {
 public:
  explicit Pilot(const PilotDef& def = {}) : def_(def) {}
  // Called once per frame after the world's step; presses or releases the pointer.
  void Fly(engine::World& world);
  // Lets go of the pointer if it is held (the level is over, or something else takes the pointer).
  void Release(engine::World& world) { SetPressed(world, false); tapFrames_ = 0; }

  // Whether the road ahead turns too sharply for the truck's speed (`onLane`: the speed it has
  // now, not the one it is gathering).
  bool CurveAhead(engine::World& world, const Game::Scripts::Driving::VehicleAnimController& vehicle, bool onLane) const;
  // Whether the truck is at or on a crossing's lane (from its stopping place to past the lane).
  bool OnLane(engine::World& world, const Game::Scripts::Driving::VehicleAnimController& vehicle);
  // Whether crossing traffic (or a red light) asks the truck to stop now; `holdingStop` keeps a
  // stop already begun before the same crossing until its lane is clear.
  bool TrafficAhead(engine::World& world, const Game::Scripts::Driving::VehicleAnimController& vehicle,
                    bool holdingStop);
  // The crossings of `road` in the world, nearest first; measured again when the road changes.
  const std::vector<CrossingView>& Crossings(engine::World& world, const engine::Spline& road);

 private:
  void SetPressed(engine::World& world, bool pressed);
  // When the truck would be in the shared stretch around `at` metres if it braked for curves only.
  Window CoastWindow(engine::World& world, const Game::Scripts::Driving::VehicleAnimController& vehicle, float at,
                     float halfLength) const;

  PilotDef def_;
  bool pressed_ = false;
  bool trafficStop_ = false;
  float heldAt_ = -1;  // road metres of the crossing the truck stops for
  int tapFrames_ = 0;
  engine::Handle<Game::Scripts::Driving::VehicleAnimController> waiting_;  // the truck whose wait is being timed
  double waitingSince_ = 0;                            // game seconds
  engine::Handle<engine::Spline> surveyed_;
  std::vector<CrossingView> crossings_;
  std::vector<float> turns_;  // the surveyed road's turn per sample step, radians, for predictions
};

// Puts a finger on the middle of the screen (pressed) or lifts it, as a player's thumb does.
void PressScreenCentre(engine::World& world, bool pressed);

}  // namespace varnhold
