#pragma once
// The game's player program: drives each level with the pilot, claims the game-over reward by
// pressing the panel's button with a pointer event, plays on, and writes one line per finished
// level ("level 3 | template 2 | success | coins 142 | 31.4 s") for scripts to read. The line is
// written once the level's outcome is in the store: a line stands for a level credited.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/varnhold/pilot.h"
#include "engine/core/event.h"
#include "engine/core/world.h"

namespace engine {
class Button;
}

namespace varnhold {

// What one finished level came to.
struct LevelResult {
  int playerLevel = 0;
  std::string templateName;
  bool success = false;
  int coins = 0;          // credited between the level's start and the writing of its outcome
  double seconds = 0;     // game time from the start of play to the level's end
};

// The line printed for a finished level.
std::string FormatLevelResult(const LevelResult& r);

struct AutoplayDef {
  PilotDef pilot;
  int levels = 0;                              // quit after this many finished levels; 0: never
  std::function<void(const std::string&)> out;  // receives each level line; empty: stdout
  bool drive = true;  // false: only writes the level lines (a player's run, or its replay)
  std::uint32_t seed = 0;  // the run's seed: picks the levels claimed through the needle
};

// Whether the autoplay claims player level `level` of a run with `seed` through the needle (and
// watches the video) when the advertisement layout shows: about every second level.
bool ClaimsThroughTheNeedle(std::uint32_t seed, int level);

class Autoplay {
 public:
  explicit Autoplay(const AutoplayDef& def = {}) : def_(def), pilot_(def.pilot) {}
  // Called once per frame after the world's step: drives, presses buttons, records results.
  void Play(engine::World& world);
  // Levels finished so far.
  int finished() const { return finished_; }
  // True once the asked number of levels is finished (the application was asked to quit).
  bool done() const { return def_.levels > 0 && finished_ >= def_.levels; }

 private:
  void Subscribe(engine::World& world);
  void OnStarted(engine::World& world);
  // Writes the level's line once its outcome is written.
  void OnOutcome(bool success);
  void OnEnded();
  // Presses the claim of the open game-over panel (through the needle or the reject button in
  // its advertisement layout); true when it did.
  bool ClaimReward(engine::World& world);
  // Presses the centre of a button with a pointer; false when it takes no press now.
  bool Press(engine::World& world, engine::Button* button);
  // While a sponsored card shows: closes it once its reward is earned. True while it shows.
  bool WatchVideo(engine::World& world);

  AutoplayDef def_;
  Pilot pilot_;
  bool subscribed_ = false;
  engine::ScopedConnection startedLink_, completedLink_, outcomeLink_, endedLink_;
  std::optional<LevelResult> current_;
  bool watching_ = false;  // a level started while subscribed has not ended yet
  int coinsAtStart_ = 0;
  double startTime_ = 0, endTime_ = -1;
  bool levelOver_ = false;
  int claimFrames_ = 0;        // frames the claim press is held down (pressed then released)
  engine::Vector2 claimAt_;
  double nextClaimAt_ = 0;     // unscaled seconds
  double panelReadyAt_ = -1;   // unscaled seconds when the panel's claim first took presses
  static constexpr double kClaimRetrySeconds = 1.0;
  // Unscaled seconds the player reads the panel before pressing (the needle swings meanwhile).
  static constexpr double kReadSeconds = 1.0;
  int finished_ = 0;
};

}  // namespace varnhold
