/*
 * Prepares a world for the game's content by passing on to the game's and the demo's own
 * registration, and starts the library controllers in a separate call.
 */
#include "app/varnhold/game_components.h"

#include "app/varnhold/demo.h"
#include "game/components/game_components.h"
#include "game/ui/tools/debug_options.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/kel_facebook_controller.h"

namespace varnhold {

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  Game::RegisterGameComponents(registry);
  // This also registers the backend client's components, which the demo's function declares before
  // its own.
  RegisterDemoComponents(registry);
}

void StartGameControllers() {
  KelvoFacebook::KelFacebookController::Initialize();  // the social SDK starts once, before the first scene
  Game::KelvoTemplates::UI::Common::Scripts::Controllers::CommonUiController::Initialize();
  Game::KelvoTemplates::UI::Ad::Scripts::Controllers::AdUiController::Initialize();
  CpiTemplate::Game::Scripts::DebugOptions::OnStartup();
}

}  // namespace varnhold
