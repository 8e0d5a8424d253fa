#pragma once
// A pilot that plays as a careful person does: it knows only what the screen shows (the
// slow-down caption, the truck's speed and slide, the crossing lights in the camera's view and
// the cars near them) and acts on what it saw a reaction time ago. It brakes hard when the
// caption appears and keeps the truck slow for a while (longer while the truck still slides far
// out, and after rolling on from a stop), brakes when the truck slides far out, eases toward a
// crossing in view, stops while its light is not a steady green (or was not when it went out of
// sight) or cars come toward it, never brakes on the lane itself, and rolls on once it is clear. Beside the autoplay's pilot, which reads the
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
  float lightMemorySeconds = 3.0f; // a light not green when it went out of sight is taken so this long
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
  double slidAt_ = -1e9;
  double stoppedAt_ = -1e9;     // when it last rolled on after stopping for a crossing        // when the truck last slid far out while it was careful
  std::vector<double> notGreenAt_;  // per crossing: when its light last showed anything but green
  std::vector<double> dangerAt_;    // per crossing: when a car last came toward it on screen
  bool holding_ = false;        // stopped (or stopping) for a crossing
  bool pressed_ = false;
  int tapFrames_ = 0;
};

}  // namespace varnhold
