#pragma once
// Makes the driving components available to content files.

#include "engine/content/component_registry.h"

namespace Game::Scripts::Driving {

// InputController, the cargo stack and its pool, VehicleAnimController, and their enums.
void RegisterDrivingComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts::Driving
