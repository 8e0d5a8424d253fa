#pragma once
// Command-line and config-file options of the game executable. Both go through the same checks:
// a setting has one type and one range wherever it is written.

#include <cstdint>
#include <optional>
#include <string>

namespace varnhold {

struct AppOptions {
  bool headless = false;          // no window even when a display exists
  std::string dataDir;            // where saves live; empty: $XDG_DATA_HOME/varnhold
  std::string configFile;         // JSON settings read before the command line is applied
  std::string gmConfig;           // backend client settings; empty: config/gm.json at the project root
  bool debugLog = false;          // library debug lines, frame and load summaries
  std::optional<std::uint32_t> seed;
  double maxSeconds = -1;         // quit after this many seconds of game time; < 0: never
  std::string screenshotFile;     // PNG written at screenshotAt
  double screenshotAt = 1.0;      // seconds
  bool fast = false;
  bool autoplay = false;          // the game plays itself (always so headless)
  int levels = 0;                 // quit after this many finished levels; 0: no limit (implies autoplay)              // headless only: frames as fast as possible on a simulated clock
  std::string recordFile;         // --record: the run's recording
  std::string replayFile;         // --replay: a recording to play back headless
  bool replayAnyway = false;      // replay a recording of another build or content
  std::string scene = "Scenes/Boot";
  std::string contentRoot;        // empty: the content/ folder next to the program or the sources
  int width = 540;                // window pixels
  int height = 1170;
  bool multiTouch = true;
  int vsync = 1;                  // vertical refreshes per frame; 0: no vertical sync
  int targetFrameRate = 60;       // frames a second the loop aims at
  std::optional<float> volume;    // master volume, 0 to 1; unset: the stored one
  std::optional<bool> mute;       // unset: the stored one
  int startLevel = 0;             // --level: the player level the run starts on; 0: the saved one
  double pilotWait = 0;           // seconds the autoplay waits in each level before its first tap
  bool debugPanel = false;        // the debug options panel is open from the start (screenshots too)
  bool ads = true;                // rewarded videos may show (the config file's "ads")
};

// Ranges shared by the command line and the config file.
inline constexpr int kMinWindowSide = 16, kMaxWindowSide = 16384;
inline constexpr int kMaxVsync = 4;
inline constexpr int kMinFrameRate = 1, kMaxFrameRate = 1000;
inline constexpr int kMaxLevels = 1000000;
inline constexpr int kMaxStartLevel = 1000000;

enum class ParseResult { Run, ExitOk, ExitError };

// Parses argv (and the config file it names) into options; on ExitError `message` says why,
// on ExitOk (--help, --version) it holds the text to print.
ParseResult ParseOptions(int argc, const char* const* argv, AppOptions& options, std::string& message);

}  // namespace varnhold
