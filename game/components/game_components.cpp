/*
 * Gathers the component registrations of the engine, the SDK modules and the game behind one call.
 * Each module lists its own types in its own function, and this code only passes the same registry
 * to them in turn, engine first.
 */
#include "game/components/game_components.h"

#include "engine/builtin/engine_components.h"
#include "game/driving/driving_components.h"
#include "game/endgame/endgame_components.h"
#include "game/flow/flow_components.h"
#include "game/traffic/traffic_components.h"
#include "game/ui/tools/creative_tools.h"
#include "game/ui/tutorial_controller.h"
#include "game/ui/ui_components.h"
#include "sdk/gm/kel_gm_controller.h"
#include "sdk/ads/ads_components.h"
#include "sdk/navigation/navigation_components.h"
#include "sdk/navigation/templates/common_ui_controller.h"
#include "sdk/support/analytics/kel_analytics_controller.h"

namespace Game {

// A new module needs its include and its call here, while a new type in an existing module belongs
// in that module's function. A program that needs fewer modules can call their functions itself,
// as hello-nav does.
void RegisterGameComponents(engine::ComponentRegistry& registry) {
  engine::RegisterEngineComponents(registry);
  KelvoNavigation::RegisterNavigationComponents(registry);
  KelvoAds::RegisterAdsComponents(registry);
  KelvoGM::RegisterGmComponents(registry);
  Scripts::RegisterFlowComponents(registry);
  Scripts::Driving::RegisterDrivingComponents(registry);
  Scripts::Traffic::RegisterTrafficComponents(registry);
  Scripts::EndGame::RegisterEndGameComponents(registry);
  Scripts::UI::Tutorials::RegisterTutorialComponents(registry);
  KelvoAnalytics::RegisterAnalyticsComponents(registry);
  KelvoTemplates::RegisterTemplateComponents(registry);
  CpiTemplate::Game::Scripts::RegisterToolComponents(registry);
  Scripts::RegisterGameUiComponents(registry);
}

}  // namespace Game
