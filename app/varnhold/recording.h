#pragma once
// Recordings of a run, so that a run replays frame for frame. A recording is a text file of lines:
// one header line (build, content hash, seed, the settings and saved values that change play),
// then a line for each frame whose step length changed or that took input events, a digest of the
// game's state after each level, and the run's end. The README describes the lines.
//
// The writer makes one write(2) per frame on a file opened for appending, so a run ended by a
// signal or a crash leaves every finished frame in the file; the reader drops a last line that
// has no line end (a write cut short).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/world.h"
#include "engine/platform/window.h"

namespace varnhold {

struct RecordingHeader {
  std::string build;    // BuildId() of the program that recorded
  std::string content;  // ContentHash() of its content folder
  std::uint32_t seed = 0;
  bool autoplay = false;
  int levels = 0;        // the autoplay's level limit; 0: none
  bool reckless = false;  // the autoplay's pilot never brakes
  double pilotWait = 0;   // seconds the autoplay's pilot lets a waiting truck wait
  std::string scene;
  int width = 0, height = 0;  // the screen in pixels when the run started
  float dpi = 96;
  bool multiTouch = true;
  // Rewarded videos could show (absent in recordings made before there were any: 0).
  bool ads = false;
  // The file has a digest after each level (a recorder's file; a script written by hand may not).
  bool digests = false;
  // The saved values play starts from, by key: "i:3" (int), "b:1" (bool), "l:7" (64-bit),
  // "f:0.5" (float), "s:text" (string).
  std::vector<std::pair<std::string, std::string>> saves;
  bool operator==(const RecordingHeader&) const = default;
};

struct RecordedFrame {
  std::uint64_t frame = 0;       // the world's frame count during that frame (1 is the first)
  std::optional<double> step;    // seconds, from this frame on; none: as the frame before
  std::vector<engine::InputEvent> events;
  bool operator==(const RecordedFrame&) const = default;
};

struct RecordedDigest {
  std::uint64_t frame = 0;
  std::string state;  // StateDigest()
};

struct Recording {
  RecordingHeader header;
  std::vector<RecordedFrame> frames;  // frame order
  std::vector<RecordedDigest> digests;
  // The frame in which the game started (its backend client was ready); none: not recorded.
  std::optional<std::uint64_t> startFrame;
  std::optional<std::uint64_t> endFrame;  // set when the run's end is in the file
  std::uint64_t lastFrame = 0;            // the last frame the file speaks of
};

// The lines, each with its line end.
std::string FormatHeader(const RecordingHeader& header);
std::string FormatFrame(const RecordedFrame& frame);
std::string FormatDigest(const RecordedDigest& digest);
std::string FormatEnd(std::uint64_t frame);
std::string FormatStart(std::uint64_t frame);

// Reads a recording's text; false and why (with the line number) when it is not one.
bool ParseRecording(std::string_view text, Recording& out, std::string& error);
// Reads the file `path` as above.
bool LoadRecording(const std::filesystem::path& path, Recording& out, std::string& error);

// This program's identity: the linker's build id, else a hash of the executable.
std::string BuildId();
// A SHA-256 over every file under `root`: relative path, size and bytes, in path order.
std::string ContentHash(const std::filesystem::path& root);
// What the game's state comes to after a level: player level, coins, the truck's pose to a
// millimetre (and a tenth of a degree), cargo counts, and a hash of the random source's state.
std::string StateDigest(engine::World& world);
// Reads the saved values of the player's stats from the default stores, for the header.
std::vector<std::pair<std::string, std::string>> ReadStartingSaves();
// Writes the header's saved values into the default stores, removing the stats it has none of.
bool WriteStartingSaves(const std::vector<std::pair<std::string, std::string>>& saves, std::string& error);

// Step lengths of a window run are rounded to whole microseconds, so their lines stay short; the
// world is stepped by the rounded value, which the file holds exactly.
double RoundStep(double seconds);

class RecordingWriter {
 public:
  RecordingWriter() = default;
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;
  ~RecordingWriter();
  // Creates `file` (replacing one) and writes the header; false and why when it cannot.
  bool Open(const std::filesystem::path& file, const RecordingHeader& header, std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  // Adds an input event of the current frame.
  void Event(const engine::InputEvent& event) { frame_.events.push_back(event); }
  // Adds the state after a level, ended in `frame`.
  void Digest(std::uint64_t frame, std::string state);
  // Adds that the game started in `frame`.
  void Start(std::uint64_t frame) { pending_ += FormatStart(frame); }
  // Writes what the frame held, with the step it took, in one write.
  void EndFrame(std::uint64_t frame, double step);
  // Writes the run's end and closes the file.
  void End(std::uint64_t frame);
  // Bytes a recording may take; past it no more frames are written (and the run says so).
  static constexpr std::size_t kMaxBytes = 2u << 20;

 private:
  void Write(const std::string& text);
  int fd_ = -1;
  std::string path_;
  RecordedFrame frame_;
  std::string pending_;  // digest lines of the current frame
  std::optional<double> lastStep_;
  std::size_t written_ = 0;
  bool full_ = false;
};

// A new file name in `dir` for a window run's recording ("run-" date and time, UTC).
std::filesystem::path NewRecordingPath(const std::filesystem::path& dir);
// Removes all but the newest `keep` recordings ("run-*.vrec") of `dir`.
void PruneRecordings(const std::filesystem::path& dir, int keep);

}  // namespace varnhold
