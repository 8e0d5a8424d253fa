#pragma once
// Every component the game's scenes and templates name, engine and library ones included: the
// executable and the game's own scene tests register the same set, so content that loads in one
// loads in the other.

#include "engine/content/component_registry.h"

namespace Game {

// Declares the engine's, the library's and the game's components.
void RegisterGameComponents(engine::ComponentRegistry& registry);

}  // namespace Game
