// The autoplay through the game executable: level lines, the --levels option, and determinism.
// Every run is headless on the simulated clock (--fast), so nothing here depends on how fast the
// machine is.

#include "app/varnhold/autoplay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/varnhold/autoplay_test_support.h"
#include "app/varnhold/options.h"
#include "engine/storage/database.h"
#include "engine/storage/obscured_store.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold {
namespace {

using testing::CheckLevelSequence;
using testing::GameRun;
using testing::ParseLevelLine;
using testing::PlayGame;

// Sends each result through the formatter and then the parser, so the two cannot drift apart
// unnoticed.
TEST(AutoplayLineTest, LinesHaveTheExactFormScriptsRead) {
  struct Case {
    LevelResult result;
    const char* line;
  };
  // The cases cover rounding to one decimal both ways (31.44 to 31.4, 7.06 to 7.1), a two-digit
  // level and template, and a level with no time recorded.
  for (const Case& c : {Case{{3, "2", true, 142, 31.44}, "level 3 | template 2 | success | coins 142 | 31.4 s"},
                        Case{{1, "1", false, 0, 7.06}, "level 1 | template 1 | failure | coins 0 | 7.1 s"},
                        Case{{12, "10", true, 199, 0}, "level 12 | template 10 | success | coins 199 | 0.0 s"}}) {
    EXPECT_EQ(FormatLevelResult(c.result), c.line);
    // Seconds are left out of the comparison below because the line keeps one decimal: 31.44 comes
    // back as 31.4.
    auto back = ParseLevelLine(c.line);
    ASSERT_TRUE(back) << c.line;
    EXPECT_EQ(back->playerLevel, c.result.playerLevel);
    EXPECT_EQ(back->templateName, c.result.templateName);
    EXPECT_EQ(back->success, c.result.success);
    EXPECT_EQ(back->coins, c.result.coins);
  }
  // What scripts must not take for a level line.
  for (const char* other : {"level 3 | template 2 | won | coins 142 | 31.4 s", "level 3 |template 2 | success | coins 142 | 31.4 s",
                            "level 3 | template 2 | success | coins 142 | 31.40 s", "level 3 | template 2 | success | coins 142",
                            "Varnhold: 5.0 s, 300 frames, player level 3, Level_2"})
    EXPECT_FALSE(ParseLevelLine(other)) << other;
}

TEST(AutoplayOptionsTest, LevelsImplyAutoplayAndMustBeAWholeCountOfOneOrMore) {
  struct Case {
    std::vector<const char*> args;
    ParseResult result;
    bool autoplay;
    int levels;
  };
  // Covers both spellings of the option and both edges of its range: 1000000 is taken, 1000001 and
  // 0 are refused. The twenty-digit value exceeds even 64 bits, so it must be refused rather than
  // wrapped. Autoplay alone leaves the count at 0, meaning no limit.
  for (const Case& c : {Case{{"--levels", "3"}, ParseResult::Run, true, 3},
                        Case{{"--levels=1000000"}, ParseResult::Run, true, 1000000},
                        Case{{"--autoplay"}, ParseResult::Run, true, 0},
                        Case{{}, ParseResult::Run, false, 0},
                        Case{{"--levels", "0"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels", "-2"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels", "2.5"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels", "3x"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels", "1000001"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels", "99999999999999999999"}, ParseResult::ExitError, false, 0},
                        Case{{"--levels"}, ParseResult::ExitError, false, 0}}) {
    // Parsing expects the program name in the first slot, ahead of the options.
    std::vector<const char*> argv{"varnhold"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Fresh for each case, so a setting from an earlier one cannot make a later one pass.
    AppOptions o;
    std::string message;
    ASSERT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), o, message), c.result)
        << (c.args.size() > 1 ? c.args[1] : "") << ": " << message;
    // After a refusal only the message matters; the options are not looked at.
    if (c.result != ParseResult::Run) {
      EXPECT_NE(message.find("--levels"), std::string::npos) << message;
      continue;
    }
    EXPECT_EQ(o.autoplay, c.autoplay);
    EXPECT_EQ(o.levels, c.levels);
  }
  // The executable refuses them before anything starts, with the status of every bad option.
  GameRun bad = PlayGame("--levels 0");
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("--levels"), std::string::npos) << bad.output;
}

TEST(AutoplayRunTest, TheSameSeedPlaysTheSameLevels) {
  // One folder per run: with a shared one, the second run could pick up the first one's saved
  // progress and start at a later level.
  engine::storage::testing::TempDir a, b;
  // The quote opened here is closed after each path is appended.
  const std::string args = "--seed 77 --levels 3 --max-seconds 400 --data-dir '";
  GameRun first = PlayGame(args + a.path().string() + "'");
  GameRun second = PlayGame(args + b.path().string() + "'");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(second.status, 0) << second.output;
  // Checked before comparing, since two runs that printed no level lines would also be equal.
  ASSERT_EQ(first.lines.size(), 3u) << first.output;
  // Compares whole lines, so coins, outcome and time must agree as well as the templates.
  EXPECT_EQ(first.lines, second.lines) << first.output << "\n----\n" << second.output;
  EXPECT_EQ(CheckLevelSequence(first.levels, 1), "") << first.output;  // a fresh install starts at level 1
}

// The screens tool reaches a level's states through these: a level to start on, and a pilot that
// lets the truck (and its tap tutorial) wait before it taps. A recording keeps the wait, so its
// replay waits too.
TEST(AutoplayRunTest, ARunStartsOnTheLevelItNamesAndItsPilotWaitsBeforeTheFirstTap) {
  engine::storage::testing::TempDir a, b;
  const std::string args = "--seed 7 --level 3 --levels 1 --max-seconds 400 --data-dir '";
  const std::filesystem::path file = b.path() / "waited.vrec";
  GameRun plain = PlayGame(args + a.path().string() + "'");
  GameRun waited = PlayGame(args + b.path().string() + "' --pilot-wait 4 --record '" + file.string() + "'");
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(waited.status, 0) << waited.output;
  ASSERT_EQ(plain.levels.size(), 1u) << plain.output;
  ASSERT_EQ(waited.levels.size(), 1u) << waited.output;
  EXPECT_EQ(plain.levels[0].playerLevel, 3);
  EXPECT_EQ(plain.levels[0].templateName, "3");
  EXPECT_EQ(waited.levels[0].playerLevel, 3);
  // The truck stood 4 s longer; the lights it met then may have kept it less.
  EXPECT_GT(waited.levels[0].seconds, plain.levels[0].seconds) << plain.lines[0] << "\n" << waited.lines[0];
  GameRun replay = PlayGame("--replay '" + file.string() + "'");
  ASSERT_EQ(replay.status, 0) << replay.output;
  EXPECT_EQ(replay.lines, waited.lines) << replay.output;
}

std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AutoplayRunTest, AReadOnlyDataFolderPlaysOnFromTheSavedProgressAndSaysWhatIsNotSaved) {
  namespace fs = std::filesystem;
  engine::storage::testing::TempDir temp;
  const fs::path data = temp.path() / "data";
  {
    fs::create_directory(data);
    auto saves = engine::storage::Database::OpenInDirectory(data);
    engine::storage::ObscuredStore stats(saves);
    ASSERT_TRUE(stats.SetInt("PlayerLevel", 4));
    ASSERT_TRUE(stats.SetInt("CurrencyAmount", 1234));
  }
  const fs::path file = data / engine::storage::Database::kFileName;
  const std::string saved = FileBytes(file);
  fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Modes do not stop root: as root the game runs as the unprivileged user, whom they do stop.
  // A command word ends env's settings and runs the game under it.
  std::string asUser;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
    asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  }
  GameRun run = PlayGame("--seed 5 --levels 1 --max-seconds 200 --data-dir '" + data.string() + "'", asUser);
  fs::permissions(data, fs::perms::owner_all);
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), 1u) << run.output;
  EXPECT_EQ(run.levels[0].playerLevel, 4) << "the run went on from the saved level\n" << run.output;
  EXPECT_NE(run.output.find("saves in " + file.string() + " are read-only: playing on from them"), std::string::npos)
      << run.output;
  // The level's reward at least changed the coins, and the read-only folder took none of it.
  const std::size_t quit = run.output.find(" values could not be saved to " + file.string());
  ASSERT_NE(quit, std::string::npos) << run.output;
  const std::size_t count = run.output.rfind("Varnhold: ", quit);
  ASSERT_NE(count, std::string::npos) << run.output;
  EXPECT_GE(std::stoi(run.output.substr(count + 10, quit - count - 10)), 1) << run.output;
  EXPECT_EQ(FileBytes(file), saved) << "the saves are left as they were";
}

}  // namespace
}  // namespace varnhold
