#pragma once
// A pilot that plays as a careful person does: it knows only what the screen shows (the
// slow-down caption, the truck's speed and slide, the crossing lights in the camera's view and
// the cars near them) and acts on what it saw a reaction time ago. It brakes hard when the
// caption appears and keeps the truck slow until the curve is behind it, brakes when the truck
// slides far out, eases toward a crossing in view, stops while its light is not a steady green or
// cars are near it, and rolls on once it is clear. Beside the autoplay's pilot, which reads the
// road's geometry, it shows whether a level is fair to a player.

#include <deque>
#include <vector>

#include "app/varnhold/pilot.h"
#include "engine/core/world.h"

namespace varnhold {

struct PersonPilotDef {
  float reactionSeconds = 0.25f;   // from seeing something to the finger's move
  float cautionSeconds = 4.0f;     // how long after the caption it keeps the truck slow
  float cautionSpeed = 14.0f;      // m/s it brakes down to after the caption
  float slideWorry = 1.2f;         // slide (local units) at which it brakes while cautious
  float slideAlarm = 2.0f;         // slide at which it brakes at any time
  float approachSeconds = 2.0f;    // it keeps the speed below the gap to a crossing in view over this
  float approachFloor = 12.0f;     // m/s it never slows below when approaching a clear crossing
  float stopMargin = 2.5f;         // metres kept before the lane when stopping
  float clearSeconds = 0.8f;       // a crossing is clear once no danger has shown there for this long
  float carNear = 30.0f;           // metres before the crossing at which a car in view makes it wait
};

class PersonPilot {
 public:
  explicit PersonPilot(const PersonPilotDef& def = {}) : def_(def) {}
  // Called once per frame after the world's step; presses or releases the pointer.
  void Fly(engine::World& world);

 private:
  // One crossing as the screen showed it.
  struct CrossingSeen {
    int index = 0;          // in the road's crossings, nearest the start first
    float gap = 0;          // metres from the truck's nose to the lane
    bool inView = false;       // it (its light or its middle) is on screen
    bool lightInView = false;  // its light is on screen
    bool red = false, yellow = false, green = false;  // lamps lit
    bool carsNear = false;  // a car on screen within carNear of the crossing
  };
  // What the screen showed at one moment.
  struct Sight {
    double at = 0;  // game seconds
    bool truck = false, started = false, over = false, tapAsked = false;
    bool caption = false;
    float speed = 0, slide = 0;
    std::vector<CrossingSeen> crossings;  // those still ahead, nearest first
  };
  Sight Look(engine::World& world);
  bool Decide(const Sight& seen);
  void SetPressed(engine::World& world, bool pressed);

  PersonPilotDef def_;
  Pilot surveyor_;              // finds where each crossing's lane meets the road, as the eye does
  std::deque<Sight> seen_;      // newest last
  double captionSeenAt_ = -1e9;
  std::vector<double> dangerAt_;  // per crossing: when a light not steady green or a car last showed
  bool holding_ = false;        // stopped (or stopping) for a crossing
  bool pressed_ = false;
  int tapFrames_ = 0;
};

}  // namespace varnhold
