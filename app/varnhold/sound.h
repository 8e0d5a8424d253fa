#pragma once
// The game's sound in the executable: the player's stored volume and mute, --volume and --mute
// (which are stored as well), the output device in a window run (none headless), and the M key.

#include "app/varnhold/options.h"
#include "engine/core/world.h"

namespace varnhold {

// Restores the stored settings, applies and stores those of `options`, and opens SDL's device
// when `window` (a missing device leaves the game silent).
void StartSound(engine::World& world, const AppOptions& options, bool window);
// M toggles the mute (stored at once) and says so in the log; call once a frame in a window run.
void PollSoundKeys(engine::World& world);

}  // namespace varnhold
