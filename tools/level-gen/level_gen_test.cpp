/*
 * Compares the shipped templates with freshly generated text, checks the light's flash counts
 * against the cars' arrival time, and pins down which existing files the writer may replace. The
 * file checks compare whole texts, so one differing character fails them.
 */
#include "tools/level-gen/level_gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/storage/test_temp_dir.h"

namespace varnhold::tools {
namespace {

const char* const kContent = VARNHOLD_SOURCE_DIR "/content";

// A file that can't be opened reads as an empty string, so a missing template shows up as a text
// mismatch.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LevelGen, TheShippedLevelsAndRoadsAreWhatTheToolWrites) {
  // Shipped templates must not drift from their table: run level-gen after changing either.
  for (const LevelSpec& spec : LevelTable()) {
    EXPECT_EQ(Read(VARNHOLD_SOURCE_DIR "/content/Levels/Level_" + spec.name + ".json"), GenerateLevel(spec, kContent)) << spec.name;
    EXPECT_EQ(Read(VARNHOLD_SOURCE_DIR "/content/Roads/" + spec.road + ".json"), GenerateRoad(spec)) << spec.road;
  }
}

TEST(LevelGen, FasterCarsGetFewerGreenFlashesSoTheLightIsRedBeforeTheyReachTheRoad) {
  struct Case {
    float speed;
    int blinks;
  };
  for (Case c : {Case{12, 6}, Case{14, 4}, Case{16, 3}, Case{18, 2}, Case{20, 2}, Case{40, 0}}) {
    EXPECT_EQ(LightBlinksFor(c.speed), c.blinks) << c.speed;
    // At 12 m/s with 6 flashes this is 0.25 + 2.1 + 0.75 = 3.1 s, so the cars must take at least
    // 3.6 s to the road.
    float red = 3.0f / c.speed + 0.35f * static_cast<float>(c.blinks) + 0.75f;
    if (c.blinks > 0) {
      EXPECT_LE(red + 0.5f, SecondsToRoad(c.speed)) << c.speed;
    }
  }
}

TEST(LevelGen, AHandWrittenFileIsNeverOverwritten) {
  engine::storage::testing::TempDir dir;
  std::string path = (dir.path() / "Level_1.json").string();
  { std::ofstream(path) << "// Level 1, by hand\n{}\n"; }
  std::string error;
  EXPECT_FALSE(WriteGenerated(GenerateLevel(LevelTable().front(), kContent), path, error));
  EXPECT_NE(error.find("not written by level-gen"), std::string::npos);
  EXPECT_EQ(Read(path), "// Level 1, by hand\n{}\n");
  std::string generated = (dir.path() / "Level_4.json").string();
  // Asserted, because the next write tests replacing this very file.
  ASSERT_TRUE(WriteGenerated(GenerateLevel(LevelTable().front(), kContent), generated, error)) << error;
  EXPECT_TRUE(WriteGenerated(GenerateLevel(LevelTable().front(), kContent), generated, error)) << error;  // its own output it may replace
  EXPECT_EQ(Read(generated), GenerateLevel(LevelTable().front(), kContent));
}

}  // namespace
}  // namespace varnhold::tools
