#pragma once
// For tests that run the game executable on its autoplay: starts it headless on the simulated
// clock (--fast), collects its output and the level lines it prints, and reads those lines back.
// Tests that include this define VARNHOLD_EXECUTABLE (the game's path).

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/test_process_memory.h"

namespace varnhold::testing {

// One "level 3 | template 2 | success | coins 142 | 31.4 s" line, read back.
struct LevelLine {
  int playerLevel = 0;
  std::string templateName;
  bool success = false;
  int coins = 0;
  double seconds = 0;
};

// The line's fields; nothing unless the line has exactly the printed form.
inline std::optional<LevelLine> ParseLevelLine(const std::string& line) {
  LevelLine r;
  char name[64], result[16];
  if (std::sscanf(line.c_str(), "level %d | template %63s | %15s | coins %d | %lf s", &r.playerLevel, name, result,
                  &r.coins, &r.seconds) != 5)
    return std::nullopt;
  r.templateName = name;
  r.success = std::string(result) == "success";
  if (!r.success && std::string(result) != "failure") return std::nullopt;
  // sscanf lets spacing and number forms vary: printing the fields again must give the same text.
  char again[256];
  std::snprintf(again, sizeof again, "level %d | template %s | %s | coins %d | %.1f s", r.playerLevel, name, result,
                r.coins, r.seconds);
  if (line != again) return std::nullopt;
  return r;
}

struct GameRun {
  int status = -1;                // exit status; -1 when it did not exit normally
  std::string output;             // standard output and error, interleaved
  std::vector<std::string> lines; // the level lines, in order
  std::vector<LevelLine> levels;  // the same, read back
};

using engine::testing::ProcessMemoryKb;

// Called for each level line as it is printed, with the game's process id (it is still running).
using OnLevelLine = std::function<void(const LevelLine& line, int pid)>;

// Runs the game executable headless and fast with the boot scene (the real level cycle). `env`
// is prepended as NAME=value words; no display and no backend address leak in from outside.
inline GameRun PlayGame(const std::string& args, const std::string& env = "", const OnLevelLine& onLine = {}) {
  // The shell prints its process id and then becomes the game (exec, and env execs in turn).
  std::string cmd = "echo $$; exec env -u DISPLAY -u WAYLAND_DISPLAY -u VARNHOLD_GM_URL " + env + " '" +
                    VARNHOLD_EXECUTABLE + "' --headless --fast " + args + " 2>&1";
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  int pid = -1;
  while (std::fgets(buf.data(), buf.size(), p)) {
    std::string line = buf.data();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (pid < 0) {
      pid = std::atoi(line.c_str());
      continue;
    }
    r.output += line + "\n";
    if (std::optional<LevelLine> level = ParseLevelLine(line)) {
      r.lines.push_back(line);
      r.levels.push_back(*level);
      if (onLine) onLine(*level, pid);
    }
  }
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// What a player's levels must look like one after another: the player level rises by one after a
// success and stays after a failure, and a failed level is played again from the same template.
// Empty when they do; else the first line that breaks the rule, and why.
inline std::string CheckLevelSequence(const std::vector<LevelLine>& levels, int firstLevel) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const LevelLine& l = levels[i];
    int expected = i == 0 ? firstLevel : levels[i - 1].playerLevel + (levels[i - 1].success ? 1 : 0);
    if (l.playerLevel != expected)
      return "line " + std::to_string(i + 1) + ": player level " + std::to_string(l.playerLevel) + ", expected " +
             std::to_string(expected);
    if (i > 0 && !levels[i - 1].success && l.templateName != levels[i - 1].templateName)
      return "line " + std::to_string(i + 1) + ": template " + l.templateName + " after a failure of template " +
             levels[i - 1].templateName;
    if (l.coins < 0 || l.seconds <= 0)
      return "line " + std::to_string(i + 1) + ": coins " + std::to_string(l.coins) + ", seconds " +
             std::to_string(l.seconds);
  }
  return "";
}

}  // namespace varnhold::testing
