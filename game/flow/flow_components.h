#pragma once
// Makes the game flow's component types available to content files.

#include "engine/content/component_registry.h"

namespace Game::Scripts {

// GameController, InGameController ("_levelList"), LevelBehaviour ("_vehicleList",
// "_activeVehicleIndex", "_skybox") with the VehicleCamPair record, CrossfadeBehaviour
// ("CrossfadeIn", "CrossfadeOut"), ConfettiBehaviour ("_batches", "_delayAfterSequence") with its
// ConfettiBatch record. The panel views are the game UI's (game/ui/ui_components.h).
void RegisterFlowComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts
