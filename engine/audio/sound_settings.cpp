/*
 * Applies each change to the AudioService before storing it, so the sound follows even when the
 * store refuses the write.
 */
#include "engine/audio/sound_settings.h"

#include <cmath>

namespace engine {

void SoundSettings::Restore(AudioService& audio, const storage::KeyValueStore& store) {
  audio.SetMasterVolume(store.GetFloat(kSoundVolumeKey, 1.0f));
  audio.SetMuted(store.GetInt(kSoundMutedKey, 0) != 0);
}

bool SoundSettings::SetVolume(AudioService& audio, float volume, storage::KeyValueStore& store) {
  audio.SetMasterVolume(volume);
  // Stores the volume as the service holds it, not the argument: 1.7 is stored as 1.
  return store.SetFloat(kSoundVolumeKey, audio.masterVolume());
}

bool SoundSettings::SetMuted(AudioService& audio, bool muted, storage::KeyValueStore& store) {
  audio.SetMuted(muted);
  return store.SetInt(kSoundMutedKey, muted ? 1 : 0);
}

bool SoundSettings::ToggleMute(AudioService& audio, storage::KeyValueStore& store) {
  SetMuted(audio, !audio.muted(), store);
  return audio.muted();
}

std::string SoundSettings::Describe(const AudioService& audio) {
  // Rounds to the nearest percent: 0.296 gives 30, where a plain cast would give 29.
  return "volume " + std::to_string(static_cast<int>(std::lround(audio.masterVolume() * 100))) + "%, " +
         (audio.muted() ? "muted" : "on");
}

}  // namespace engine
