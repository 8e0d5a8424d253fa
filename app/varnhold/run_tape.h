#pragma once
// The executable's side of recordings: --record (and a window run's own recording in the data
// folder) writes what the run takes through the platform's input path and its frame loop; --replay
// feeds a recording back through the same path on the simulated clock, compares the state after
// each level and stops where the recording ends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/varnhold/options.h"
#include "app/varnhold/recording.h"
#include "engine/core/event.h"
#include "engine/core/world.h"
#include "engine/platform/frame_loop.h"
#include "engine/platform/window.h"

namespace varnhold {

// Exit status of a replay that came out differently from its recording.
inline constexpr int kExitReplayDiffers = 5;
// Recordings a window run keeps in the data folder's "recordings" folder, its own included.
inline constexpr int kKeptRecordings = 3;

// What the executable decided about the run.
struct RunFacts {
  bool window = false;    // a window run records by default
  bool autoplay = false;
  bool reckless = false;  // the autoplay's pilot never brakes
  double pilotWait = 0;   // seconds the pilot lets a waiting truck wait
  std::uint32_t seed = 0;
  bool ads = true;        // rewarded videos may show
};

class RunTape {
 public:
  RunTape() = default;
  RunTape(const RunTape&) = delete;
  RunTape& operator=(const RunTape&) = delete;
  ~RunTape();

  // For --replay: reads the recording and turns `opt` into its replay's options (headless, the
  // simulated clock, its seed and settings, a temporary data folder unless one is given).
  // 0 to go on, else the exit status, with `error`.
  int PrepareReplay(AppOptions& opt, std::string& error);
  bool replaying() const { return replay_.has_value(); }
  // The recorded autoplay's settings, for a replay.
  bool recordedAutoplay() const { return replay_ && replay_->header.autoplay; }
  bool recordedReckless() const { return replay_ && replay_->header.reckless; }
  double recordedPilotWait() const { return replay_ ? replay_->header.pilotWait : 0; }
  bool recordedAds() const { return replay_ && replay_->header.ads; }

  // Once the content folder and the saves are known, before the scene loads: a replay refuses a
  // recording of another build or content (unless `anyway`) and starts from its saved values;
  // a recording run writes its header. 0 or an exit status. The platform and world must outlive
  // Finish (or the end of the run).
  int Begin(const AppOptions& opt, const RunFacts& facts, const std::filesystem::path& contentRoot,
            engine::Platform& platform, engine::World& world, std::string& error);
  // Hooks into the frame loop (step lengths) once it exists; `simulatedClock`: --fast.
  void Attach(engine::FrameLoop& loop, bool simulatedClock);
  // After each frame's step and the autoplay: writes the frame, or checks it against the
  // recording. Nothing to go on; else the exit status to end with (the reason is printed).
  std::optional<int> AfterFrame(engine::World& world, bool lastFrame);
  // At the quit: writes the run's end and lets go of the platform and world.
  void Finish(engine::World& world);

 private:
  // Listens to the level ends and the game's start, in the first frame.
  void ConnectOnce();
  void OnLevelEnded(engine::World& world);
  int Differs(std::uint64_t frame, const std::string& why);

  engine::World* world_ = nullptr;
  engine::Platform* platform_ = nullptr;
  engine::FrameLoop* loop_ = nullptr;
  RecordingWriter writer_;
  std::optional<Recording> replay_;
  std::filesystem::path tempDir_;
  engine::EventToken platformToken_ = 0;
  engine::ScopedConnection endedLink_;
  engine::ScopedConnection startLink_;
  bool connected_ = false;
  std::size_t nextFrame_ = 0;   // index of the next recorded frame to feed
  double step_ = 0;             // the replay's current step length
  std::size_t matched_ = 0;     // recorded digests the replay has matched
  std::vector<RecordedDigest> ended_;  // levels ended in the current frame
};

}  // namespace varnhold
