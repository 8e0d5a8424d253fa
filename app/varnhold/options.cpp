/*
 * Turns the command line and an optional JSON config file into one AppOptions, or into a message
 * and a result that tells the caller to exit. CLI11 first collects the flags and the raw text of
 * the numbers; then the output is reset, the config file is applied to it, and the options that
 * were given are laid over that, so the later layer wins. Whole numbers from both sources are
 * checked against the same IntRange constants and refused in the same words. Checks that involve
 * two options come last, because they need the merged values.
 */
#include "app/varnhold/options.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>

#include "engine/core/file_read.h"
#include "engine/serial/document_reader.h"

namespace varnhold {
namespace {

// What the options cannot say: the config file's keys, the environment, the keys and the exit status.
constexpr const char* kFooter =
    "--config FILE holds a JSON object with any of: width, height, multiTouch (true or false), vsync,\n"
    "targetFrameRate, dataDir, seed, scene, contentRoot, debugLog (true or false), volume (0 to 1),\n"
    "mute (true or false), ads (true or false: rewarded videos may show; default true), each with the\n"
    "type and range of its option, and gm (the backend settings file, relative to the config file;\n"
    "default config/gm.json). The command line wins over the file.\n"
    "\n"
    "Environment:\n"
    "  XDG_DATA_HOME          the data folder is $XDG_DATA_HOME/varnhold when it is an absolute path\n"
    "  VARNHOLD_CONTENT_ROOT  the content folder when --content-root is not given\n"
    "  VARNHOLD_GM_URL, VARNHOLD_GM_GAME_ID, VARNHOLD_GM_SECRET_KEY\n"
    "                         the backend's address, the game's id and its secret key, over the\n"
    "                         backend settings file\n"
    "  VARNHOLD_PILOT         reckless: the autoplay never brakes\n"
    "\n"
    "In a window: the first press of the mouse button (or a finger, the space bar or Enter) starts the\n"
    "truck; holding it brakes. Escape is the back button: twice within a second quits. M mutes and\n"
    "unmutes the sound. F3 shows and hides the debug options panel.\n"
    "\n"
    "Exit status: 0 after a normal quit, 2 for bad options or settings, 3 when the content cannot be\n"
    "loaded or no level can be played, 4 when the video system fails or a requested screenshot\n"
    "cannot be written, 5 when a replay comes out differently from its recording (the level and\n"
    "frame are named).";

// Both ends belong to the range. long long holds every unsigned 32-bit seed as well as the int
// settings, so one type serves all of them.
struct IntRange {
  long long min, max;
};
constexpr IntRange kSideRange{kMinWindowSide, kMaxWindowSide};
// The top is 4294967295, the largest std::uint32_t, so the later cast of an accepted seed loses
// nothing.
constexpr IntRange kSeedRange{0, std::numeric_limits<std::uint32_t>::max()};
constexpr IntRange kVsyncRange{0, kMaxVsync};
constexpr IntRange kFrameRateRange{kMinFrameRate, kMaxFrameRate};
constexpr IntRange kLevelsRange{1, kMaxLevels};
constexpr IntRange kStartLevelRange{1, kMaxStartLevel};

// Gives, for the seed, "a whole number from 0 to 4294967295"; the command line and config checks
// both end their messages with it.
std::string RangeText(IntRange r) {
  return "a whole number from " + std::to_string(r.min) + " to " + std::to_string(r.max);
}

// Reads a whole number in `range` from text; nullopt and `why` otherwise.
std::optional<long long> ParseInteger(const std::string& text, IntRange range, std::string& why) {
  long long v = 0;
  // from_chars stops at the first character that does not fit, so only an `end` at the end of the
  // text means that all of it was read: "12px" stops after the 12 and is refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Overflow is not caught here: for a run of twenty nines from_chars still moves `end` past all
  // the digits and reports result_out_of_range, so the text gets the range message further down.
  if (text.empty() || end != text.data() + text.size() || ec == std::errc::invalid_argument) {
    // The second parse, as a double, only picks the wording: "400.7" is "not a whole number",
    // "abc" is "not a number". Both are refused.
    double d = 0;
    auto [dend, dec] = std::from_chars(text.data(), text.data() + text.size(), d);
    bool number = !text.empty() && dend == text.data() + text.size() && dec == std::errc{};
    why = "'" + text + "' is " + (number ? "not a whole number" : "not a number") + "; expected " + RangeText(range);
    return std::nullopt;
  }
  // On overflow from_chars leaves v at 0, which the seed and vsync ranges contain, so the error
  // code has to be tested beside the bounds.
  if (ec == std::errc::result_out_of_range || v < range.min || v > range.max) {
    why = text + " is out of range; expected " + RangeText(range);
    return std::nullopt;
  }
  return v;
}

// Seconds are finite and not negative: "nan" or "inf" would make a run that never ends.
std::optional<double> CheckSeconds(double v, const std::string& shown, std::string& why) {
  if (!std::isfinite(v)) {
    why = "'" + shown + "' is not a finite number of seconds";
    return std::nullopt;
  }
  // NaN compares false with 0, so this test alone would let it through; the finite test above is
  // what stops it.
  if (v < 0) {
    why = shown + " is negative; expected seconds, 0 or more";
    return std::nullopt;
  }
  return v;
}

// The whole text must be a number, in plain or exponent form: "1.5" and "1e2" both pass. Any error
// code fails here, so an overflowing "1e999" gets the same message as a word. from_chars accepts
// "nan" and "inf", which are left to CheckSeconds.
std::optional<double> ParseSeconds(const std::string& text, std::string& why) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || end != text.data() + text.size() || ec != std::errc{}) {
    why = "'" + text + "' is not a number; expected seconds, 0 or more";
    return std::nullopt;
  }
  return CheckSeconds(v, text, why);
}

// A JSON value that must be a whole number in `range`; 400.7 or 4294967296 is refused, not cut.
std::optional<long long> JsonInteger(const nlohmann::ordered_json& v, IntRange range, std::string& why) {
  // nlohmann/json counts an unsigned value as an integer too, so this branch has to come before
  // the signed one, which is then left with the negative numbers.
  if (v.is_number_unsigned()) {
    std::uint64_t u = v.get<std::uint64_t>();
    // The upper bound is compared as unsigned first: a value above the long long maximum would
    // turn negative in the cast and could be reported wrongly. This needs a range whose max is not
    // negative.
    if (u > static_cast<std::uint64_t>(range.max) || static_cast<long long>(u) < range.min) {
      why = std::to_string(u) + " is out of range; expected " + RangeText(range);
      return std::nullopt;
    }
    return static_cast<long long>(u);
  }
  if (v.is_number_integer()) {
    long long i = v.get<long long>();
    if (i < range.min || i > range.max) {
      why = std::to_string(i) + " is out of range; expected " + RangeText(range);
      return std::nullopt;
    }
    return i;
  }
  // The refusal goes by the type of the JSON number, not its value, so 400.0 stored as floating
  // point fails like 400.7. Other types are named instead, as in "got string".
  why = (v.is_number() ? v.dump() + " is not a whole number" : "got " + std::string(v.type_name())) + "; expected " +
        RangeText(range);
  return std::nullopt;
}

// A master volume from a config value: a number from 0 to 1.
std::optional<float> VolumeValue(const nlohmann::json& value, std::string& why) {
  if (!value.is_number()) {
    why = std::string("got ") + value.type_name() + "; expected a number from 0 to 1";
    return std::nullopt;
  }
  const double v = value.get<double>();
  // Written as a negated "inside the range" test, so that NaN, for which both comparisons are
  // false, would be refused rather than accepted.
  if (!(v >= 0.0 && v <= 1.0)) {
    why = "got " + value.dump() + "; expected a number from 0 to 1";
    return std::nullopt;
  }
  return static_cast<float>(v);
}

// Applies a JSON settings file; unknown keys, wrong types and values out of range are errors so
// that nothing passes silently.
bool ApplyConfig(const std::string& path, AppOptions& o, std::string& message) {
  const std::string file = "config file '" + path + "'";
  // Only a regular file: a FIFO or a device named here would block the start for ever.
  std::string text, error;
  if (!engine::ReadRegularFile(path, text, &error)) {
    // Relies on the error starting with the path and a two-character separator. substr throws
    // std::out_of_range when the text is shorter than that, so the wording in ReadRegularFile and
    // this offset have to change together.
    message = file + ": " + error.substr(path.size() + 2);  // the reason after the path
    return false;
  }
  engine::serial::DocumentError bad;
  // ordered_json keeps the keys in the order of the file, so the loop below reports the first bad
  // setting as the user reads it.
  std::optional<nlohmann::ordered_json> read = engine::serial::ReadDocument(text, bad);
  if (!read) {
    // A number out of range is a bad value of its setting; anything else makes the file unreadable.
    const std::string setting = bad.member.substr(0, bad.member.find_first_of(".["));
    // `setting` is the member path up to its first dot or bracket: "width[1].x" gives "width". The
    // kind of error is told from the start of the message, so this test depends on how
    // ReadDocument words it.
    if (bad.message.starts_with("number ") && !setting.empty()) {
      // The message below names the setting itself, so a member path that says no more than that
      // is cleared before Text() builds the reason.
      if (bad.member == setting) bad.member.clear();
      message = file + ": setting \"" + setting + "\": " + bad.Text();
    } else {
      message = file + " is not valid JSON: " + bad.Text();
    }
    return false;
  }
  const nlohmann::ordered_json& j = *read;
  // Valid JSON can also be an array, which items() would walk with the indices as keys and so end
  // in an unknown setting "0".
  if (!j.is_object()) {
    message = file + " must hold a JSON object";
    return false;
  }
  for (auto& [key, value] : j.items()) {
    // Fresh for each key. The helpers below either write their target or leave it alone and fill
    // `why`; the one test at the end of the loop body turns a filled `why` into the error.
    std::string why;
    auto text = [&](std::string& target) {
      if (value.is_string()) target = value.get<std::string>();
      else why = std::string("got ") + value.type_name() + "; expected a string";
    };
    auto flag = [&](bool& target) {
      if (value.is_boolean()) target = value.get<bool>();
      else why = std::string("got ") + value.type_name() + "; expected true or false";
    };
    // Generic because the seed is unsigned and the sizes are int. The cast checks nothing itself,
    // so the range passed in has to fit the target's type.
    auto integer = [&](auto& target, IntRange range) {
      if (auto v = JsonInteger(value, range, why)) target = static_cast<std::remove_reference_t<decltype(target)>>(*v);
    };
    if (key == "dataDir") text(o.dataDir);
    else if (key == "debugLog") flag(o.debugLog);
    else if (key == "seed") {
      // Goes through a local so that o.seed is set only by a good value; while it stays unset, Run
      // draws a seed from the clock.
      std::uint32_t seed = 0;
      integer(seed, kSeedRange);
      if (why.empty()) o.seed = seed;
    } else if (key == "scene") text(o.scene);
    else if (key == "contentRoot") text(o.contentRoot);
    else if (key == "width") integer(o.width, kSideRange);
    else if (key == "height") integer(o.height, kSideRange);
    else if (key == "multiTouch") flag(o.multiTouch);
    else if (key == "vsync") integer(o.vsync, kVsyncRange);
    else if (key == "targetFrameRate") integer(o.targetFrameRate, kFrameRateRange);
    else if (key == "volume") {
      if (auto v = VolumeValue(value, why)) o.volume = *v;
    } else if (key == "mute") {
      // An explicit false is stored as well, whereas the command line can only set mute to true.
      bool mute = false;
      flag(mute);
      if (why.empty()) o.mute = mute;
    }
    else if (key == "ads") flag(o.ads);
    // Backend settings file, relative to this config file's folder.
    else if (key == "gm") {
      // The path is joined to the config file's folder: "/etc/v/run.json" with "gm.json" gives
      // "/etc/v/gm.json", while an absolute path replaces the folder. Once gmConfig is set,
      // ConfigureBackendClient no longer lets the file be absent.
      std::string gm;
      text(gm);
      if (why.empty()) o.gmConfig = (std::filesystem::path(path).parent_path() / gm).string();
    }
    else {
      // The list is kept by hand: a new key needs its branch above, its name here and its line in
      // kFooter.
      message = file + ": unknown setting \"" + key +
                "\" (known: dataDir, debugLog, seed, scene, contentRoot, width, height, multiTouch, vsync, "
                "targetFrameRate, volume, mute, ads, gm)";
      return false;
    }
    // Stops at the first bad value. Settings before it are already written to `o`, so the caller
    // must not use `o` after a false return.
    if (!why.empty()) {
      message = file + ": setting \"" + key + "\": " + why;
      return false;
    }
  }
  return true;
}

// The options whose text the command line hands over unparsed, so that their messages match the
// config file's.
struct RawNumbers {
  std::string seed, maxSeconds, screenshotAt, width, height, vsync, targetFrameRate, levels, volume, startLevel, pilotWait;
};

}  // namespace

// Returns Run with `o` filled, or ExitOk or ExitError with the text to show in `message`. `o` has
// a meaning only with Run: it is untouched when CLI11 throws and may be partly filled after a
// later error.
ParseResult ParseOptions(int argc, const char* const* argv, AppOptions& o, std::string& message) {
  // Supplies the default values printed in the help, so that the help follows AppOptions when
  // those change.
  const AppOptions defaults;
  CLI::App app{"Varnhold: a downhill truck game. Hold the mouse button, a finger or space to brake."};
  app.name("varnhold");  // the usage line reads the same whatever path started it
  app.set_version_flag("--version", "Varnhold 1.0");
  app.footer(kFooter);
  std::string config;
  // ExistingFile turns away a missing path or a folder during the parse, before ApplyConfig tries
  // to read it.
  app.add_option("--config", config, "JSON settings file, applied before the other options")->check(CLI::ExistingFile);
  AppOptions cli;  // collected separately so the command line wins over the config file
  RawNumbers raw;
  app.add_flag("--headless", cli.headless, "Run without a window (also when no display is found)");
  // The option pointers are kept for count(), which tells after the parse whether an option was
  // given; the value cannot tell, since a user may type the default. default_str only sets the
  // text shown in the help.
  auto* dataDir = app.add_option("--data-dir", cli.dataDir, "Folder for saved progress")
                      ->type_name("DIR")
                      ->default_str("$XDG_DATA_HOME/varnhold, else ~/.local/share/varnhold");
  app.add_flag("--debug-log", cli.debugLog, "Write debug lines, frame and load summaries");
  auto* seedOpt = app.add_option("--seed", raw.seed, "Seed of the random source (0 to 4294967295)")
                      ->type_name("N")
                      ->default_str("from the clock");
  auto* maxOpt = app.add_option("--max-seconds", raw.maxSeconds, "Quit after this many seconds of game time")
                     ->type_name("SECONDS")
                     ->default_str("never; 20 headless without --levels or --screenshot");
  auto* shotOpt = app.add_option("--screenshot", cli.screenshotFile, "Write a PNG of one frame to this file")->type_name("FILE");
  auto* atOpt = app.add_option("--screenshot-at", raw.screenshotAt, "Seconds into the run for --screenshot")
                    ->type_name("SECONDS")
                    ->default_str("1");
  app.add_flag("--fast", cli.fast, "Headless only: run frames as fast as possible on a simulated clock");
  app.add_flag("--autoplay", cli.autoplay, "The game plays itself (headless runs always do)");
  auto* levelsOpt = app.add_option("--levels", raw.levels, "Quit after this many finished levels (implies --autoplay)")
                        ->type_name("N");
  auto* recordOpt = app.add_option("--record", cli.recordFile,
                                   "Write the run's recording (seed, settings, every input event) to this file")
                       ->type_name("FILE")
                       ->default_str("window runs: the data folder's recordings/, the last 3 kept");
  auto* replayOpt =
      app.add_option("--replay", cli.replayFile, "Replay a recording headless on the simulated clock, offline")
          ->type_name("FILE");
  auto* anywayOpt = app.add_flag("--replay-anyway", cli.replayAnyway,
                                 "Replay a recording of another build or content all the same");
  auto* sceneOpt = app.add_option("--scene", cli.scene, "Scene to load (a content path)")->type_name("PATH")->default_str(defaults.scene);
  auto* rootOpt = app.add_option("--content-root", cli.contentRoot, "Folder holding the content files")
                      ->type_name("DIR")
                      ->default_str("$VARNHOLD_CONTENT_ROOT, else content/ beside the program or above it");
  auto* widthOpt = app.add_option("--width", raw.width, "Window width in pixels")->type_name("N")->default_str(std::to_string(defaults.width));
  auto* heightOpt =
      app.add_option("--height", raw.height, "Window height in pixels")->type_name("N")->default_str(std::to_string(defaults.height));
  auto* vsyncOpt = app.add_option("--vsync", raw.vsync, "Vertical refreshes per frame, 0 to 4 (0: no vertical sync)")
                       ->type_name("N")
                       ->default_str(std::to_string(defaults.vsync));
  auto* fpsOpt = app.add_option("--target-fps", raw.targetFrameRate, "Frames a second the game aims at")
                     ->type_name("N")
                     ->default_str(std::to_string(defaults.targetFrameRate));
  auto* volumeOpt = app.add_option("--volume", raw.volume, "Master volume, 0 to 1 (kept for later runs)")
                        ->type_name("V")
                        ->default_str("the last one set, else 1");
  bool muteFlag = false;
  auto* muteOpt = app.add_flag("--mute", muteFlag, "No sound (kept for later runs)");
  auto* levelOpt = app.add_option("--level", raw.startLevel, "Start on this player level (it is saved as the player's level)")
                       ->type_name("N")
                       ->default_str("the saved one");
  auto* pilotWaitOpt =
      app.add_option("--pilot-wait", raw.pilotWait, "Seconds the autoplay waits in each level before its first tap")
          ->type_name("SECONDS")
          ->default_str("0");
  app.add_flag("--debug-panel", cli.debugPanel, "Open the debug options panel from the start (shown in screenshots)");
  try {
    // CLI11 reports help and version by throwing too, and both types derive from ParseError, so
    // their handlers stand before the general one. In the other order --help would end as an
    // error.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    message = app.help();
    return ParseResult::ExitOk;
  } catch (const CLI::CallForVersion&) {
    message = "Varnhold 1.0";
    return ParseResult::ExitOk;
  } catch (const CLI::ParseError& e) {
    message = e.what();
    return ParseResult::ExitError;
  }

  // The reset has to come before ApplyConfig, which writes only the keys it finds and leaves the
  // rest as they are.
  o = AppOptions{};
  if (!config.empty()) {
    o.configFile = config;
    // The file is applied whole before any override, so a bad value in it ends the start even when
    // the command line gives the same setting.
    if (!ApplyConfig(config, o, message)) return ParseResult::ExitError;
  }
  std::string why;
  // Reads `why` by reference when called, so the check that failed must have filled it. It returns
  // ExitError so that a caller can report and leave in one statement.
  auto fail = [&](const char* option) {
    message = std::string(option) + ": " + why;
    return ParseResult::ExitError;
  };
  o.headless = o.headless || cli.headless;
  if (dataDir->count()) o.dataDir = cli.dataDir;
  // Joined with "or": the flag can turn debug lines on, but leaving it out does not undo a true
  // from the config file.
  o.debugLog = o.debugLog || cli.debugLog;
  if (seedOpt->count()) {
    auto v = ParseInteger(raw.seed, kSeedRange, why);
    if (!v) return fail("--seed");
    o.seed = static_cast<std::uint32_t>(*v);
  }
  if (maxOpt->count()) {
    auto v = ParseSeconds(raw.maxSeconds, why);
    if (!v) return fail("--max-seconds");
    o.maxSeconds = *v;
  }
  if (atOpt->count()) {
    auto v = ParseSeconds(raw.screenshotAt, why);
    if (!v) return fail("--screenshot-at");
    o.screenshotAt = *v;
  }
  // Ties an option to its raw text, range and destination. The references point into `raw` and
  // `o`, which both outlive the loop.
  struct IntOption {
    CLI::Option* option;
    const std::string& text;
    IntRange range;
    int& target;
  };
  // The order of the table is the order of the reports: with both --width and --height wrong, only
  // --width is named.
  for (const IntOption& io : {IntOption{widthOpt, raw.width, kSideRange, o.width},
                              IntOption{heightOpt, raw.height, kSideRange, o.height},
                              IntOption{vsyncOpt, raw.vsync, kVsyncRange, o.vsync},
                              IntOption{fpsOpt, raw.targetFrameRate, kFrameRateRange, o.targetFrameRate},
                              IntOption{levelsOpt, raw.levels, kLevelsRange, o.levels},
                              IntOption{levelOpt, raw.startLevel, kStartLevelRange, o.startLevel}}) {
    if (!io.option->count()) continue;
    auto v = ParseInteger(io.text, io.range, why);
    // get_name() returns a temporary string that lives until the end of this statement, long
    // enough for `fail` to copy it. "--width 400.7" gives "--width: '400.7' is not a whole number;
    // expected" and then the range.
    if (!v) return fail(io.option->get_name().c_str());
    io.target = static_cast<int>(*v);
  }
  if (pilotWaitOpt->count()) {
    auto v = ParseSeconds(raw.pilotWait, why);
    if (!v) return fail("--pilot-wait");
    o.pilotWait = *v;
  }
  // The config file has no key for this or for `fast`, so the command line's value is copied
  // without merging.
  o.debugPanel = cli.debugPanel;
  if (volumeOpt->count()) {
    double v = 0;
    // The text must be a number to its last character. "nan" parses, but the negated range test
    // refuses it, as both comparisons are false.
    auto [end, ec] = std::from_chars(raw.volume.data(), raw.volume.data() + raw.volume.size(), v);
    if (raw.volume.empty() || end != raw.volume.data() + raw.volume.size() || ec != std::errc{} || !(v >= 0 && v <= 1)) {
      why = "'" + raw.volume + "' is not a number from 0 to 1";
      return fail("--volume");
    }
    o.volume = static_cast<float>(v);
  }
  if (muteOpt->count()) o.mute = true;
  o.fast = cli.fast;
  // kLevelsRange starts at 1, so an accepted --levels always switches autoplay on. This has to
  // follow the loop that fills o.levels.
  o.autoplay = cli.autoplay || o.levels > 0;
  // Without --scene, cli.scene still holds the AppOptions default, and copying it regardless would
  // overwrite the scene from the config file.
  if (sceneOpt->count()) o.scene = cli.scene;
  if (rootOpt->count()) o.contentRoot = cli.contentRoot;

  // An empty name would read as "not asked for", since Run tests replayFile.empty(), so `--replay
  // ""` is refused here instead of starting an ordinary game.
  for (auto [option, text] : {std::pair{recordOpt, &cli.recordFile}, std::pair{replayOpt, &cli.replayFile}}) {
    if (option->count() && text->empty()) {
      message = option->get_name() + ": the file name is empty";
      return ParseResult::ExitError;
    }
  }
  o.recordFile = cli.recordFile;
  o.replayFile = cli.replayFile;
  o.replayAnyway = cli.replayAnyway;
  if (anywayOpt->count() && o.replayFile.empty()) {
    message = "--replay-anyway: there is no --replay recording to play";
    return ParseResult::ExitError;
  }
  // weakly_canonical resolves links and dots, so "run.tape" and "./run.tape" compare equal, and it
  // accepts a recording that does not exist yet. absolute() comes first because a relative path of
  // which nothing exists could stay relative and differ from its absolute twin.
  if (!o.replayFile.empty() && !o.recordFile.empty() &&
      std::filesystem::weakly_canonical(std::filesystem::absolute(o.replayFile)) ==
          std::filesystem::weakly_canonical(std::filesystem::absolute(o.recordFile))) {
    message = "--record: the recording would overwrite the one being replayed";
    return ParseResult::ExitError;
  }

  // A screenshot that was asked for must happen, or the run is refused before it starts.
  if (shotOpt->count()) {
    // Run takes an empty screenshotFile to mean that no picture is wanted, so an empty name would
    // drop the request without a word.
    if (cli.screenshotFile.empty()) {
      message = "--screenshot: the file name is empty";
      return ParseResult::ExitError;
    }
    o.screenshotFile = cli.screenshotFile;
  } else if (atOpt->count()) {
    message = "--screenshot-at: there is no --screenshot file to write";
    return ParseResult::ExitError;
  }
  // A negative maxSeconds means no limit. Equal times pass: with 5 and 5, Run takes the picture on
  // the last frame before it leaves the loop, while 8 against 5 is refused. The default time is
  // checked too, so a short --max-seconds can fail without --screenshot-at.
  if (!o.screenshotFile.empty() && o.maxSeconds >= 0 && o.screenshotAt > o.maxSeconds) {
    // A stream prints 5 as "5", where std::to_string would give "5.000000".
    std::ostringstream s;
    s << "the screenshot at " << o.screenshotAt << " s would come after the run ends (--max-seconds " << o.maxSeconds
      << "); give --screenshot-at " << o.maxSeconds << " or less";
    message = s.str();
    return ParseResult::ExitError;
  }
  return ParseResult::Run;
}

}  // namespace varnhold
