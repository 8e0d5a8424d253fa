/*
 * Sets up volume, mute and the output device from the stored settings and the options, then lets a
 * key toggle the mute through the same default store.
 */
#include "app/varnhold/sound.h"

#include "engine/audio/audio_service.h"
#include "engine/audio/sound_settings.h"
#include "engine/core/log.h"
#include "engine/platform/input.h"
#include "engine/storage/key_value_store.h"

namespace varnhold {

void StartSound(engine::World& world, const AppOptions& options, bool window) {
  engine::AudioService& audio = world.GetService<engine::AudioService>();
  engine::storage::KeyValueStore& store = engine::storage::KeyValueStore::Default();
  // The stored values come first so that an option, when given, overrides them; one left unset
  // keeps what was restored.
  engine::SoundSettings::Restore(audio, store);
  if (options.volume) engine::SoundSettings::SetVolume(audio, *options.volume, store);
  if (options.mute) engine::SoundSettings::SetMuted(audio, *options.mute, store);
  // Without a window the test stops before OpenDevice, so no device is opened and nothing is
  // logged.
  if (window && audio.OpenDevice()) engine::log::Message("Varnhold: sound " + engine::SoundSettings::Describe(audio) + " (M mutes)");
}

void ListenForSoundKeys(engine::World& world) {
  // A key's press is cleared at the end of its frame, so it is read in the late update.
  world.onLateUpdate.Add([&world] {
    if (!world.GetService<engine::Keyboard>().GetKeyDown(engine::KeyCode::M)) return;
    engine::AudioService& audio = world.GetService<engine::AudioService>();
    engine::SoundSettings::ToggleMute(audio, engine::storage::KeyValueStore::Default());
    engine::log::Message("Varnhold: sound " + engine::SoundSettings::Describe(audio));
  });
}

}  // namespace varnhold
