#pragma once
// Makes the end-game components available to content files.

#include "engine/content/component_registry.h"

namespace Game::Scripts::EndGame {

// The brick building site, the houses and stairs controllers, their stations and enum, and the
// building's authoring helper.
void RegisterEndGameComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts::EndGame
