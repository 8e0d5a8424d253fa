#include "app/varnhold/game_components.h"

#include "app/varnhold/demo.h"
#include "engine/builtin/engine_components.h"
#include "game/driving/driving_components.h"
#include "game/endgame/endgame_components.h"
#include "game/flow/flow_components.h"
#include "game/traffic/traffic_components.h"
#include "game/ui/tools/creative_tools.h"
#include "game/ui/tools/debug_options.h"
#include "game/ui/tutorial_controller.h"
#include "game/ui/ui_components.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/kel_analytics_controller.h"
#include "sdk/support/analytics/kel_facebook_controller.h"

namespace varnhold {

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  engine::RegisterEngineComponents(registry);
  KelvoNavigation::RegisterNavigationComponents(registry);
  KelvoGM::RegisterGmComponents(registry);
  Game::Scripts::RegisterFlowComponents(registry);
  Game::Scripts::Driving::RegisterDrivingComponents(registry);
  Game::Scripts::Traffic::RegisterTrafficComponents(registry);
  Game::Scripts::EndGame::RegisterEndGameComponents(registry);
  Game::Scripts::UI::Tutorials::RegisterTutorialComponents(registry);
  KelvoAnalytics::RegisterAnalyticsComponents(registry);
  Game::KelvoTemplates::RegisterTemplateComponents(registry);
  CpiTemplate::Game::Scripts::RegisterToolComponents(registry);
  Game::Scripts::RegisterGameUiComponents(registry);
  RegisterDemoComponents(registry);
}

void StartGameControllers() {
  KelvoFacebook::KelFacebookController::Initialize();  // the social SDK starts once, before the first scene
  Game::KelvoTemplates::UI::Common::Scripts::Controllers::CommonUiController::Initialize();
  Game::KelvoTemplates::UI::Ad::Scripts::Controllers::AdUiController::Initialize();
  CpiTemplate::Game::Scripts::DebugOptions::OnStartup();
}

}  // namespace varnhold
