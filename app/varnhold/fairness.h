#pragma once
// How fair a level is to a player who reacts to what the screen shows, measured on one run of
// its truck at full speed (never braking, rolling over nowhere, no cross traffic): when each
// curve that would roll it over starts to slide it and when the slow-down caption warned of it,
// when each crossing comes into the camera's view and is reached, and when the first danger comes.

#include <cstddef>
#include <string>
#include <vector>

#include "app/varnhold/level_trial.h"

namespace varnhold {

// A curve that rolls the truck over at full speed.
struct CurveWarning {
  float roadMetre = 0;    // where the slide reaches the roll-over limit
  float slidesAt = 0;     // seconds from the start when the slide toward that side begins
  float warnedAt = -1;    // seconds from the start when the caption warned of it (the earliest within
                          // kWarningKeepsSeconds before, else the last before); -1: never
  float Lead() const { return warnedAt < 0 ? -1 : slidesAt - warnedAt; }
};

// A crossing with cross traffic.
struct CrossingSight {
  float roadMetre = 0;    // where its lane crosses the road
  bool lit = false;       // it has a traffic light
  float seenAt = -1;      // seconds from the start when it first shows in the camera's view; -1: never
  float reachedAt = 0;    // seconds from the start when the truck's nose reaches its lane
  float Lead() const { return seenAt < 0 ? -1 : reachedAt - seenAt; }
};

struct FairnessFigures {
  std::vector<CurveWarning> curves;
  std::vector<CrossingSight> crossings;
  float firstDangerAt = -1;  // seconds from the start to the first sliding curve or crossing; -1: none
  float topSpeed = 0;        // m/s
  float seconds = 0;         // the whole road at full speed
};

// Least warnings a person needs, in seconds of travel at full speed.
inline constexpr float kCurveWarningSeconds = 1.5f;
inline constexpr float kCrossingSightSeconds = 3.0f;
inline constexpr float kCalmStartSeconds = 3.0f;
// A caption older than this when the slide begins warned of something before it.
inline constexpr float kWarningKeepsSeconds = 5.0f;

// The truck's sideways slide at one moment of a run.
struct SlideSample {
  float seconds = 0;  // from the start
  float slide = 0;    // local units, negative to the left
};

// A slide that would roll the truck over: the sample where it reaches `rollsAt`, and the seconds
// at which it began (the slide toward that side last stood below what a player sees begin).
struct SlideStart {
  std::size_t rollSample = 0;
  float beginsAt = 0;
};
// Every such slide of `run`, in order; a slide that rolls over twice counts once.
std::vector<SlideStart> SlideStarts(const std::vector<SlideSample>& run, float rollsAt);

// Plays the loaded level of `trial` at full speed and measures it (the trial is used up).
FairnessFigures MeasureFairness(LevelTrial& trial);
// The shortfalls of `f` against the least warnings, one line each; empty when it is fair.
std::vector<std::string> Shortfalls(const FairnessFigures& f);

}  // namespace varnhold
