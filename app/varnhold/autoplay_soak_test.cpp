// A hundred levels in one run of the game executable on its autoplay (./test.sh soak, under the
// sanitizers): no error on the way, a plausible level sequence, and memory that stays flat from
// the tenth level to the last. Long, so it carries the "soak" label the ordinary runs leave out,
// and skips itself unless VARNHOLD_SOAK=1 asks for it (the soak preset sets it), so that a plain
// ctest leaves it out too.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/varnhold/autoplay_test_support.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold {
namespace {

using testing::CheckLevelSequence;
using testing::GameRun;
using testing::LevelLine;
using testing::PlayGame;
using testing::ProcessMemoryKb;

constexpr int kLevels = 100;
constexpr int kWarmLevel = 10;  // by then every template, panel and end sequence has been seen
// Growth allowed from the tenth level to the last: allocator caches still settle.
constexpr double kGrowthRatio = 0.05;
constexpr long kGrowthSlackKb = 16 * 1024;

// The address sanitizer holds freed memory back in a quarantine, 256 MB by default, which takes
// most of the run to fill and reads as growth. A small one is full within the first levels, so
// what grows after them is the game's. Other builds ignore the setting.
std::string SmallQuarantine() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS='") + (options && *options ? std::string(options) + ":" : "") +
         "quarantine_size_mb=16'";
}

struct Memory {
  long rssKb = -1, peakKb = -1;
};

TEST(AutoplaySoakTest, AHundredLevelsRunWithoutErrorAndMemoryStaysFlat) {
  const char* asked = std::getenv("VARNHOLD_SOAK");
  if (!asked || std::string(asked) != "1") GTEST_SKIP() << "a long run: ./test.sh soak, or VARNHOLD_SOAK=1";
  engine::storage::testing::TempDir data;
  Memory warm, end;
  auto sample = [](int pid) { return Memory{ProcessMemoryKb(pid, "VmRSS"), ProcessMemoryKb(pid, "VmHWM")}; };
  int seen = 0;
  GameRun run = PlayGame("--seed 11 --levels " + std::to_string(kLevels) + " --max-seconds " +
                             std::to_string(kLevels * 200) + " --data-dir '" + data.path().string() + "'",
                         SmallQuarantine(), [&](const LevelLine&, int pid) {
                           ++seen;
                           if (seen == kWarmLevel) warm = sample(pid);
                           if (seen == kLevels) end = sample(pid);  // read before the process quits
                         });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.levels.size(), static_cast<std::size_t>(kLevels)) << run.output;
  EXPECT_EQ(CheckLevelSequence(run.levels, 1), "");
  int wins = 0;
  for (const LevelLine& l : run.levels) wins += l.success ? 1 : 0;
  EXPECT_GT(wins, kLevels / 2) << "the autoplay wins most levels";
  for (const char* bad : {"[error]", "runtime error", "ERROR: AddressSanitizer", "LeakSanitizer"})
    EXPECT_EQ(run.output.find(bad), std::string::npos) << bad << " in:\n" << run.output;

  ASSERT_GT(warm.peakKb, 0);
  ASSERT_GT(end.peakKb, 0);
  std::printf("memory after level %d: %ld kB resident, %ld kB peak; after level %d: %ld kB resident, %ld kB peak; "
              "%d of %d levels won, reaching player level %d\n",
              kWarmLevel, warm.rssKb, warm.peakKb, kLevels, end.rssKb, end.peakKb, wins, kLevels,
              run.levels.back().playerLevel);
  const long allowed = static_cast<long>(warm.peakKb * kGrowthRatio) + kGrowthSlackKb;
  EXPECT_LE(end.peakKb, warm.peakKb + allowed);
  EXPECT_LE(end.rssKb, warm.rssKb + allowed);
}

}  // namespace
}  // namespace varnhold
