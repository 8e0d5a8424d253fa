#pragma once
// What every world that plays the game's content needs before its first scene loads: the
// executable, its tests and the benchmarks set up the same way, so content that loads in one
// loads in all.

#include "engine/content/component_registry.h"

namespace varnhold {

// Declares every component the game's scenes and templates name: engine, library, game and demo.
void RegisterGameComponents(engine::ComponentRegistry& registry);

// Starts the library's controllers that listen from before the first scene (social SDK, common
// and advertisement UI, debug options) in the current world.
void StartGameControllers();

}  // namespace varnhold
