#pragma once
// The game's sound in the executable: the player's stored volume and mute, --volume and --mute
// (which are stored as well), the output device in a window run (none headless), and the M key.

#include "app/varnhold/options.h"
#include "engine/core/world.h"

namespace varnhold {

// Restores the stored settings, applies and stores those of `options`, and opens SDL's device
// when `window` (a missing device leaves the game silent).
void StartSound(engine::World& world, const AppOptions& options, bool window);
// From now on M toggles the mute (stored at once, and said in the log), seen inside each frame
// while the key's press is known; for a window run.
void ListenForSoundKeys(engine::World& world);

}  // namespace varnhold
