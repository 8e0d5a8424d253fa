#include "tools/sfx-gen/sfx_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/audio/audio_clip.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold::tools {
namespace {

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SfxGen, TheShippedClipsAreWhatTheToolWrites) {
  // The shipped clips must not drift from their table: run sfx-gen --content content after changing it.
  for (const SoundDef& def : SoundTable())
    EXPECT_TRUE(Read(std::filesystem::path(VARNHOLD_SOURCE_DIR "/content") / def.file) == GenerateSound(def))
        << def.file << " differs from what sfx-gen writes";
}

TEST(SfxGen, EverySoundIsHeardNeverClipsAndLoopsRunRoundWithoutASeam) {
  std::set<std::string> files;
  for (const SoundDef& def : SoundTable()) {
    EXPECT_TRUE(files.insert(def.file).second) << def.file << " twice";
    std::vector<float> s = Synthesize(def);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(std::lround(def.seconds * kSfxSampleRate))) << def.file;
    float peak = 0;
    double energy = 0;
    for (float x : s) {
      peak = std::max(peak, std::fabs(x));
      energy += static_cast<double>(x) * x;
    }
    EXPECT_NEAR(peak, def.peak, 1e-4) << def.file;
    EXPECT_LT(peak, 1.0f) << def.file;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(s.size())), 0.02) << def.file << " is nearly silent";
    // The step from the last sample back to the first is no larger than the steps inside.
    float largestStep = 0;
    for (std::size_t i = 1; i < s.size(); ++i) largestStep = std::max(largestStep, std::fabs(s[i] - s[i - 1]));
    if (def.loop) {
      EXPECT_LE(std::fabs(s.front() - s.back()), largestStep) << def.file;
    } else {
      // A one-shot starts and ends near zero: no click at either end.
      EXPECT_LT(std::fabs(s.back()), 0.01f) << def.file;
    }
  }
  EXPECT_GE(files.size(), 12u);
}

TEST(SfxGen, AHandMadeClipIsNeverOverwritten) {
  engine::storage::testing::TempDir dir;
  const SoundDef& first = SoundTable().front();
  const std::filesystem::path hand = dir.path() / first.file;
  std::filesystem::create_directories(hand.parent_path());
  const std::string handMade = engine::EncodeWav({0.1f, -0.1f}, 8000, "recorded by hand");
  { std::ofstream(hand, std::ios::binary) << handMade; }
  std::string error;
  EXPECT_FALSE(WriteSounds(dir.path().string(), error));
  EXPECT_NE(error.find("not written by sfx-gen"), std::string::npos) << error;
  EXPECT_EQ(Read(hand), handMade);
  // The others were written, and its own output it may replace.
  EXPECT_EQ(Read(dir.path() / SoundTable().back().file), GenerateSound(SoundTable().back()));
  std::filesystem::remove(hand);
  EXPECT_TRUE(WriteSounds(dir.path().string(), error)) << error;
  error.clear();
  EXPECT_TRUE(WriteSounds(dir.path().string(), error)) << error;
  EXPECT_EQ(Read(hand), GenerateSound(first));
}

}  // namespace
}  // namespace varnhold::tools
