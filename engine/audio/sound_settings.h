#pragma once
// The player's master volume and mute, kept in the platform key-value store so that they last
// across runs: restored into the world's AudioService at start, and written at every change.

#include "engine/audio/audio_service.h"
#include "engine/storage/key_value_store.h"

namespace engine {

inline constexpr const char* kSoundVolumeKey = "soundVolume";  // float, 0 to 1
inline constexpr const char* kSoundMutedKey = "soundMuted";    // int, 1 = muted

class SoundSettings {
 public:
  // Applies the stored settings (defaults: full volume, not muted) to `audio`.
  static void Restore(AudioService& audio, const storage::KeyValueStore& store);
  // Sets and stores the master volume (clamped to 0..1); false when the store did not take it.
  static bool SetVolume(AudioService& audio, float volume, storage::KeyValueStore& store);
  // Sets and stores the mute; false when the store did not take it.
  static bool SetMuted(AudioService& audio, bool muted, storage::KeyValueStore& store);
  // Flips the mute and stores it; the new state.
  static bool ToggleMute(AudioService& audio, storage::KeyValueStore& store);
  // "volume 80%, on" or "volume 80%, muted", for the debug panel and the log.
  static std::string Describe(const AudioService& audio);
};

}  // namespace engine
