/*
 * Checks the building generator from both ends: its text must equal the shipped template, and that
 * template must load through the content service as a usable object tree. The last test covers
 * which existing files the writer may replace.
 */
#include "tools/building-gen/building_gen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/builtin/engine_components.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/storage/test_temp_dir.h"

namespace varnhold::tools {
namespace {

// A file that cannot be opened gives an empty string, so a missing template shows up as a failed
// comparison.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(BuildingGen, TheShippedBuildingIsWhatTheToolWrites) {
  // The shipped template must not drift from its generator: regenerate it after changing either.
  std::string shipped = Read(VARNHOLD_SOURCE_DIR "/content/Buildings/Building_200.json");
  // The comparison is byte for byte with the default spec, so a changed default, header or
  // rounding also fails here.
  EXPECT_EQ(shipped, GenerateBuilding(BuildingSpec{}));
}

TEST(BuildingGen, TheTemplateLoadsWith200InactiveSlots) {
  engine::World world;
  auto& content = world.GetService<engine::ContentService>();
  content.Configure({VARNHOLD_SOURCE_DIR "/content"});
  // The component types must be registered before Instantiate.
  engine::RegisterEngineComponents(content.registry());
  engine::GameObject* b = content.Instantiate("Buildings/Building_200");
  ASSERT_NE(b, nullptr);
  engine::Transform* bricks = b->transform().Find("Bricks");
  ASSERT_NE(bricks, nullptr);
  ASSERT_EQ(bricks->childCount(), 200u);
  // Looks at each slot's own flag, so an inactive parent could not hide a slot that was left on.
  for (engine::GameObject* s : bricks->children()) EXPECT_FALSE(s->activeSelf());
}

TEST(BuildingGen, AHandWrittenFileIsNeverOverwritten) {
  engine::storage::testing::TempDir dir;
  std::string path = (dir.path() / "Building.json").string();
  { std::ofstream(path) << "// hand-made\n{}\n"; }
  std::string error;
  EXPECT_FALSE(WriteBuilding(BuildingSpec{}, path, error));
  EXPECT_NE(error.find("not written by building-gen"), std::string::npos);
  EXPECT_EQ(Read(path), "// hand-made\n{}\n");
  std::string generated = (dir.path() / "Generated.json").string();
  // The first write creates the file. The second finds the generated header in it and is allowed
  // to replace it.
  ASSERT_TRUE(WriteBuilding(BuildingSpec{}, generated, error)) << error;
  EXPECT_TRUE(WriteBuilding(BuildingSpec{}, generated, error)) << error;  // its own output it may replace
}

}  // namespace
}  // namespace varnhold::tools
