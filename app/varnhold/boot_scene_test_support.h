#pragma once
// For tests that play the real boot scene in one world on the manual clock: the game's services,
// its components and controllers, the boot scene loaded from the source tree's content, and what
// they ask of the navigation. Tests that include this define VARNHOLD_SOURCE_DIR.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/varnhold/game_components.h"
#include "engine/camera/camera_brain.h"
#include "engine/content/content_service.h"
#include "engine/core/random.h"
#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/test_temp_dir.h"
#include "engine/ui/screen.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/game_content_types.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/support/analytics/vendor_sdks.h"

namespace varnhold::testing {

// The screen the boot scene is played on, in pixels: a phone held upright.
inline constexpr int kBootScreenWidth = 540, kBootScreenHeight = 1170;

// A fresh folder for the player's stores and one world; the stores are let go after the test.
class BootSceneTest : public ::testing::Test {
 protected:
  void TearDown() override { engine::storage::DefaultStores::Use(nullptr); }

  // Starts the game in `world` on that screen with the random state seeded by `seed` and loads the
  // boot scene; the test fails when it does not load. Set up what must hear the boot (a recording,
  // a GL context) before.
  void StartBootScene(std::uint32_t seed) {
    engine::storage::DefaultStores::SetDataDirectory(data.path());
    KelvoAnalytics::Vendors::VendorCallLog::SetDirectory(data.path());
    engine::Random::InitState(seed);
    world.GetService<engine::Screen>().SetSize(kBootScreenWidth, kBootScreenHeight);
    world.GetService<engine::PhysicsWorld>();
    world.GetService<engine::CameraBrain>();
    engine::ContentService& content = world.GetService<engine::ContentService>();
    content.Configure({std::filesystem::path(VARNHOLD_SOURCE_DIR) / "content"});
    RegisterGameComponents(content.registry());
    StartGameControllers();
    ASSERT_TRUE(content.LoadSceneImmediate("Scenes/Boot"));
  }

  engine::storage::testing::TempDir data;
  engine::World world;
};

// The content type of the active panel; "-" when none is open.
inline std::string ActivePanelName() {
  auto* panels = KelvoNavigation::Nav::Panel();
  return panels && panels->ActiveParams() ? panels->ActiveParams()->ContentType : std::string("-");
}

// True when the in-game panel is shown and no crossfade covers it: a level is on screen.
inline bool LevelOnScreen() {
  auto* panels = KelvoNavigation::Nav::Panel();
  auto* fade = Game::Scripts::CrossfadeBehaviour::Instance();
  return panels && panels->ActiveView() && ActivePanelName() == Game::Scripts::GameContentTypes::InGamePanel &&
         fade && !fade->gameObject().activeSelf();
}

}  // namespace varnhold::testing
