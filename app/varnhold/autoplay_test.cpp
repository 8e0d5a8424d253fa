// The autoplay through the game executable: level lines, determinism, and whole runs against the
// development server. Every run is headless on the simulated clock (--fast), so nothing here
// depends on how fast the machine is.

#include "app/varnhold/autoplay.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/storage/test_temp_dir.h"

namespace varnhold {
namespace {

struct GameRun {
  int status = -1;
  std::string output;
  std::vector<std::string> levels;  // the level lines, in order
};

const std::regex kLevelLine(R"(^level (\d+) \| template (\S+) \| (success|failure) \| coins (\d+) \| (\d+\.\d) s$)");

// The game executable headless and fast, with the boot scene (the real level cycle).
GameRun Play(const std::string& args, const std::string& env = "") {
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u VARNHOLD_GM_URL " + env + " '" + VARNHOLD_EXECUTABLE +
                    "' --headless --fast " + args + " 2>&1";
  GameRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 1024> buf;
  while (std::fgets(buf.data(), buf.size(), p)) {
    std::string line = buf.data();
    r.output += line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (std::regex_match(line, kLevelLine)) r.levels.push_back(line);
  }
  int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

int Field(const std::string& line, int index) {
  std::smatch m;
  if (!std::regex_match(line, m, kLevelLine)) return -1;
  return std::stoi(m[index].str());
}

TEST(AutoplayLineTest, LinesHaveTheExactFormScriptsRead) {
  struct Case {
    LevelResult result;
    const char* line;
  };
  for (const Case& c : {Case{{3, "2", true, 142, 31.44}, "level 3 | template 2 | success | coins 142 | 31.4 s"},
                        Case{{1, "1", false, 0, 7.06}, "level 1 | template 1 | failure | coins 0 | 7.1 s"},
                        Case{{12, "10", true, 199, 0}, "level 12 | template 10 | success | coins 199 | 0.0 s"}}) {
    EXPECT_EQ(FormatLevelResult(c.result), c.line);
    EXPECT_TRUE(std::regex_match(std::string(c.line), kLevelLine)) << c.line;
  }
}

TEST(AutoplayRunTest, TheSameSeedPlaysTheSameLevels) {
  engine::storage::testing::TempDir a, b;
  // Reckless: a level ends today only by a roll-over (the road's end sequences are not built yet).
  const std::string args = "--seed 77 --levels 2 --max-seconds 120 --data-dir '";
  GameRun first = Play(args + a.path().string() + "'", "VARNHOLD_PILOT=reckless");
  GameRun second = Play(args + b.path().string() + "'", "VARNHOLD_PILOT=reckless");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  ASSERT_EQ(first.levels.size(), 2u) << first.output;
  EXPECT_EQ(first.levels, second.levels) << first.output << "\n----\n" << second.output;
  EXPECT_EQ(Field(first.levels[0], 1), 1) << "a fresh install starts at level 1";
}

}  // namespace
}  // namespace varnhold
