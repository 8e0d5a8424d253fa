#pragma once
// Makes the traffic components available to content files.

#include "engine/content/component_registry.h"

namespace Game::Scripts::Traffic {

// TrafficLightController and its status enum, the car spawner, the obstacle car and the car pool.
void RegisterTrafficComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts::Traffic
