/*
 * Writes a run's input, step lengths and level ends to a recording, or feeds a recording back into
 * a new run and ends it at the first difference. A replay starts with PrepareReplay, which loads
 * the recording and changes the options. Begin then hooks the platform events and opens the
 * writer; Attach must follow it, because it tests both the replay and the writer just once. In a
 * frame, recorded input is applied, level ends collect in ended_, and AfterFrame writes or checks
 * them.
 */
#include "app/varnhold/run_tape.h"

#include <stdlib.h>

#include <cstdio>

#include "engine/core/log.h"
#include "engine/storage/data_directory.h"
#include "engine/ui/screen.h"
#include "sdk/support/routines/coroutine_controller.h"
#include "game/flow/game_controller.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"

namespace varnhold {

RunTape::~RunTape() {
  // The saves of a replay were only for it.
  if (!tempDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
  }
}

int RunTape::PrepareReplay(AppOptions& opt, std::string& error) {
  Recording r;
  if (!LoadRecording(opt.replayFile, r, error)) {
    error = "cannot replay: " + error;
    return 2;
  }
  const RecordingHeader& h = r.header;
  opt.headless = true;
  opt.fast = true;
  opt.seed = h.seed;
  opt.autoplay = h.autoplay;
  opt.levels = h.levels;
  opt.maxSeconds = -1;
  if (!h.scene.empty()) opt.scene = h.scene;
  if (h.width > 0) opt.width = h.width;
  if (h.height > 0) opt.height = h.height;
  opt.multiTouch = h.multiTouch;
  if (opt.dataDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-replay-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so `pattern` then holds the real folder name.
    // tempDir_ is set only here, so the destructor does not remove a data folder given in the
    // options.
    if (!mkdtemp(pattern.data())) {
      error = "cannot make a temporary folder for the replay's saves";
      return 2;
    }
    tempDir_ = pattern;
    opt.dataDir = tempDir_.string();
  }
  // Frames before the first line step as that line says.
  if (!r.frames.empty() && r.frames.front().step) step_ = *r.frames.front().step;
  replay_ = std::move(r);
  return 0;
}

int RunTape::Begin(const AppOptions& opt, const RunFacts& facts, const std::filesystem::path& contentRoot,
                   engine::Platform& platform, engine::World& world, std::string& error) {
  world_ = &world;
  platform_ = &platform;
  const std::string build = BuildId(), content = ContentHash(contentRoot);
  if (replay_) {
    const RecordingHeader& h = replay_->header;
    std::string other;
    if (h.build != build) other = "another build (" + h.build + ", this is " + build + ")";
    if (h.content != content)
      other += (other.empty() ? "" : " and ") + std::string("other content (") + h.content + ", " +
               contentRoot.string() + " is " + content + ")";
    if (!other.empty()) {
      if (!opt.replayAnyway) {
        error = "the recording " + opt.replayFile + " was made by " + other +
                "; it would not play the same (--replay-anyway plays it all the same)";
        return 2;
      }
      engine::log::Warning("Varnhold: replaying a recording of " + other + " as asked (--replay-anyway): it may not "
                           "play the same");
    }
    // The saves and the dpi are set before the header below reads them back, so a replay that is
    // itself recorded stores the values it was given.
    if (!WriteStartingSaves(h.saves, error)) return 2;
    world.GetService<engine::Screen>().SetDpi(h.dpi);
    engine::log::Message("Varnhold: replaying " + opt.replayFile + " (" + std::to_string(replay_->lastFrame) +
                         " frames" + (replay_->endFrame ? "" : ", cut short") +
                         (h.digests ? "" : ", no states after its levels to compare") +
                         "), offline: no backend client");
    // The replay's client is offline and ready early: the game starts in the frame the recorded
    // one did, at the point of the frame where routines run, as the client's own start does.
    if (replay_->startFrame) {
      const std::uint64_t at = *replay_->startFrame;
      Game::Scripts::GameController::HoldStart([this, at](std::function<void()> start) {
        // Handed over in that frame (the recorded run was offline too): it starts where it stands.
        if (world_->time().frameCount >= at) return start();
        // Once Finish clears world_ the condition stays false, so a start still waiting then does
        // not run.
        KelvoCoroutine::CoroutineController::DoAfterCondition(
            [this, at] { return world_ && world_->time().frameCount >= at; }, std::move(start));
      });
    }
    platformToken_ = world.onPlatformEvents.Add([this] {
      ConnectOnce();
      const std::uint64_t frame = world_->time().frameCount;
      // Passes over entries up to the current frame but applies only those of exactly this frame;
      // older ones are dropped, not fed late. With entries for frames 4 and 9, frame 4 applies the
      // first, and frames 5 to 8 leave the index on the second.
      while (nextFrame_ < replay_->frames.size() && replay_->frames[nextFrame_].frame <= frame) {
        const RecordedFrame& f = replay_->frames[nextFrame_++];
        if (f.frame != frame) continue;
        for (const engine::InputEvent& e : f.events) platform_->Apply(e);
      }
    });
  }

  std::filesystem::path file = opt.recordFile;
  // A file named in the options wins, during a replay too. Otherwise only a window run that is not
  // a replay picks its own, and with no data folder the path stays empty and nothing is recorded.
  if (file.empty() && facts.window && !replay_) {
    std::filesystem::path dir = engine::storage::DataDirectory::Ensure({.explicitDir = opt.dataDir});
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(dir / "recordings", ec);
      file = NewRecordingPath(dir / "recordings");
    }
  }
  if (!file.empty()) {
    RecordingHeader h;
    h.build = build;
    h.content = content;
    h.seed = facts.seed;
    h.autoplay = facts.autoplay;
    h.levels = opt.levels;
    h.reckless = facts.reckless;
    h.pilotWait = facts.pilotWait;
    h.ads = facts.ads;
    h.scene = opt.scene;
    h.width = platform.width();
    h.height = platform.height();
    h.dpi = world.GetService<engine::Screen>().dpi();
    h.multiTouch = opt.multiTouch;
    h.saves = ReadStartingSaves();
    h.digests = true;
    std::string why;
    if (!writer_.Open(file, h, why)) {
      // A recording that was asked for must be made; a window run's own one is a convenience.
      if (!opt.recordFile.empty()) {
        error = why;
        return 2;
      }
      engine::log::Warning("Varnhold: " + why);
    } else {
      engine::log::Message("Varnhold: recording the run to " + file.string());
      // Old files are pruned only where the run chose the folder; the folder of a requested file
      // is left alone.
      if (opt.recordFile.empty()) PruneRecordings(file.parent_path(), kKeptRecordings);
      platform.SetInputObserver([this](const engine::InputEvent& e) { writer_.Event(e); });
      // A replay's handler above already calls ConnectOnce, and a second one would overwrite the
      // only token Finish has to remove the first by.
      if (!replay_)
        platformToken_ = world.onPlatformEvents.Add([this] { ConnectOnce(); });
    }
  }
  return 0;
}

void RunTape::Attach(engine::FrameLoop& loop, bool simulatedClock) {
  loop_ = &loop;
  if (replay_) {
    loop.SetStepFilter([this](double) {
      // Looks for the step of the frame about to run, one past the current count. It leaves
      // nextFrame_ where it is, as the event handler still has to feed that entry. A frame with no
      // step of its own repeats the last: with 0.016 at frame 10 and 0.020 at frame 14, frames 11
      // to 13 use 0.016.
      const std::uint64_t next = world_->time().frameCount + 1;
      for (std::size_t i = nextFrame_; i < replay_->frames.size() && replay_->frames[i].frame <= next; ++i)
        if (replay_->frames[i].frame == next && replay_->frames[i].step) step_ = *replay_->frames[i].step;
      return step_;
    });
  } else if (writer_.isOpen() && !simulatedClock) {
    // Measured frame times are rounded so that the file holds the step exactly; a simulated
    // clock's step is written as it is.
    loop.SetStepFilter([](double seconds) { return RoundStep(seconds); });
  }
}

void RunTape::ConnectOnce() {
  if (connected_) return;
  connected_ = true;
  endedLink_ = Game::Scripts::InGameController::GameEnded().Connect([this](bool) { OnLevelEnded(*world_); });
  startLink_ = Game::Scripts::GameController::Initialized().Connect([this](bool on) {
    if (on && writer_.isOpen()) writer_.Start(world_->time().frameCount);
  });
}

// Takes the digest at the moment the level ends, before the rest of the frame can change the
// state; AfterFrame picks it up.
void RunTape::OnLevelEnded(engine::World& world) {
  ended_.push_back({world.time().frameCount, StateDigest(world)});
}

int RunTape::Differs(std::uint64_t frame, const std::string& why) {
  const int level = Game::Scripts::PlayerData::Instance().PlayerLevel();
  std::fprintf(stderr, "varnhold: the replay differs from the recording at player level %d, frame %llu: %s\n", level,
               static_cast<unsigned long long>(frame), why.c_str());
  return kExitReplayDiffers;
}

std::optional<int> RunTape::AfterFrame(engine::World& world, bool lastFrame) {
  const std::uint64_t frame = world.time().frameCount;
  if (!replay_) {
    if (writer_.isOpen()) {
      // Nothing compares the digests in a plain recording, so they can be moved out; the replay
      // branch below still needs its own and copies them.
      for (RecordedDigest& d : ended_) writer_.Digest(d.frame, std::move(d.state));
      writer_.EndFrame(frame, loop_ ? loop_->lastStepSeconds() : 0);
    }
    ended_.clear();
    return std::nullopt;
  }
  if (writer_.isOpen()) {
    for (const RecordedDigest& d : ended_) writer_.Digest(d.frame, d.state);
    writer_.EndFrame(frame, loop_ ? loop_->lastStepSeconds() : 0);
  }
  // Taken out of the member first, so that an early return leaves no level end behind for the next
  // frame.
  std::vector<RecordedDigest> ended = std::move(ended_);
  ended_.clear();
  const std::vector<RecordedDigest>& recorded = replay_->digests;
  for (const RecordedDigest& d : ended) {
    if (!replay_->header.digests) break;
    // A file cut short between a frame's line and its digest lost the digest, not the level's end.
    if (matched_ >= recorded.size() && !replay_->endFrame && frame == replay_->lastFrame) break;
    if (matched_ >= recorded.size())
      return Differs(frame, "a level ended here (" + d.state + "); the recording has no level end here");
    const RecordedDigest& want = recorded[matched_];
    // Recorded ends are matched in order, by frame and then by state. If the next one is at frame
    // 900, a level that ends at 890 differs here; one that would end at 905 is caught at frame 900
    // by the check after the loop.
    if (want.frame != frame)
      return Differs(frame, "a level ended here; in the recording it ended at frame " + std::to_string(want.frame));
    if (want.state != d.state)
      return Differs(frame, "after the level the recording has \"" + want.state + "\", the replay \"" + d.state + "\"");
    ++matched_;
  }
  if (replay_->header.digests && matched_ < recorded.size() && recorded[matched_].frame <= frame)
    return Differs(frame, "the recording ends a level here (" + recorded[matched_].state + "); the replay does not");
  // Reached only when this frame's checks have passed, and tested before `lastFrame`, so quitting
  // on the recording's own last frame counts as a match.
  if (frame >= replay_->lastFrame) {
    std::printf("replay ends at frame %llu, player level %d (%s)\n", static_cast<unsigned long long>(frame),
                Game::Scripts::PlayerData::Instance().PlayerLevel(),
                replay_->endFrame ? "where the run ended" : "the recording is cut short here");
    std::fflush(stdout);
    return 0;
  }
  if (lastFrame)
    return Differs(frame, "the replay quits here; the recording goes on to frame " + std::to_string(replay_->lastFrame));
  return std::nullopt;
}

void RunTape::Finish(engine::World& world) {
  if (writer_.isOpen()) writer_.End(world.time().frameCount);
  if (platformToken_) world.onPlatformEvents.Remove(platformToken_);
  platformToken_ = 0;
  // The observer holds `this`, so it is taken off before the platform is let go.
  if (platform_) platform_->SetInputObserver({});
  platform_ = nullptr;
  world_ = nullptr;
}

}  // namespace varnhold
