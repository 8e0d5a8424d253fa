#include "app/varnhold/options.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace varnhold {
namespace {

// Applies a JSON settings file; unknown keys and wrong types are errors so typos do not pass silently.
bool ApplyConfig(const std::string& path, AppOptions& o, std::string& message) {
  std::ifstream in(path);
  if (!in) {
    message = "cannot read config file '" + path + "'";
    return false;
  }
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error& e) {
    message = "config file '" + path + "' is not valid JSON: " + e.what();
    return false;
  }
  if (!j.is_object()) {
    message = "config file '" + path + "' must hold a JSON object";
    return false;
  }
  try {
    for (auto& [key, value] : j.items()) {
      if (key == "dataDir") o.dataDir = value.get<std::string>();
      else if (key == "debugLog") o.debugLog = value.get<bool>();
      else if (key == "seed") o.seed = value.get<std::uint32_t>();
      else if (key == "scene") o.scene = value.get<std::string>();
      else if (key == "contentRoot") o.contentRoot = value.get<std::string>();
      else if (key == "width") o.width = value.get<int>();
      else if (key == "height") o.height = value.get<int>();
      else if (key == "multiTouch") o.multiTouch = value.get<bool>();
      else if (key == "vsync") o.vsync = value.get<bool>();
      else {
        message = "config file '" + path + "': unknown setting \"" + key + "\"";
        return false;
      }
    }
  } catch (const nlohmann::json::exception& e) {
    message = "config file '" + path + "': " + e.what();
    return false;
  }
  return true;
}

}  // namespace

ParseResult ParseOptions(int argc, const char* const* argv, AppOptions& o, std::string& message) {
  CLI::App app{"Varnhold: a downhill truck game. Hold the mouse button, a finger or space to brake."};
  app.set_version_flag("--version", "Varnhold 1.0");
  std::string config;
  app.add_option("--config", config, "JSON settings file, applied before the other options")->check(CLI::ExistingFile);
  AppOptions cli;  // collected separately so the command line wins over the config file
  app.add_flag("--headless", cli.headless, "Run without a window");
  auto* dataDir = app.add_option("--data-dir", cli.dataDir, "Folder for saved progress");
  app.add_flag("--debug-log", cli.debugLog, "Write the library's debug log");
  std::uint32_t seed = 0;
  auto* seedOpt = app.add_option("--seed", seed, "Seed of the random source");
  auto* maxOpt = app.add_option("--max-seconds", cli.maxSeconds, "Quit after this many seconds")->check(CLI::NonNegativeNumber);
  app.add_option("--screenshot", cli.screenshotFile, "Write a PNG of one frame to this file");
  auto* atOpt = app.add_option("--screenshot-at", cli.screenshotAt, "Seconds into the run for --screenshot")
                    ->check(CLI::NonNegativeNumber);
  app.add_flag("--fast", cli.fast, "Headless only: run frames as fast as possible on a simulated clock");
  auto* sceneOpt = app.add_option("--scene", cli.scene, "Scene to load (a content path)");
  auto* rootOpt = app.add_option("--content-root", cli.contentRoot, "Folder holding the content files");
  try {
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

  o = AppOptions{};
  if (!config.empty()) {
    o.configFile = config;
    if (!ApplyConfig(config, o, message)) return ParseResult::ExitError;
  }
  o.headless = o.headless || cli.headless;
  if (dataDir->count()) o.dataDir = cli.dataDir;
  o.debugLog = o.debugLog || cli.debugLog;
  if (seedOpt->count()) o.seed = seed;
  if (maxOpt->count()) o.maxSeconds = cli.maxSeconds;
  o.screenshotFile = cli.screenshotFile;
  if (atOpt->count()) o.screenshotAt = cli.screenshotAt;
  o.fast = cli.fast;
  if (sceneOpt->count()) o.scene = cli.scene;
  if (rootOpt->count()) o.contentRoot = cli.contentRoot;
  if (o.width <= 0 || o.height <= 0) {
    message = "window size must be positive";
    return ParseResult::ExitError;
  }
  return ParseResult::Run;
}

}  // namespace varnhold
