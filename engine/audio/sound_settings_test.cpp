#include "engine/audio/sound_settings.h"

#include <gtest/gtest.h>

#include "engine/storage/database.h"
#include "engine/storage/test_temp_dir.h"

namespace engine {
namespace {

// Settings changed in one run are what the next run (a new world and store on the same folder) starts with.
TEST(SoundSettings, VolumeAndMuteLastAcrossRuns) {
  storage::testing::TempDir dir;
  {
    World world;
    AudioService& audio = world.GetService<AudioService>();
    storage::KeyValueStore store(storage::Database::OpenInDirectory(dir.path()));
    SoundSettings::Restore(audio, store);
    EXPECT_EQ(audio.masterVolume(), 1.0f);
    EXPECT_FALSE(audio.muted());
    EXPECT_TRUE(SoundSettings::SetVolume(audio, 1.7f, store));  // clamped before it is stored
    EXPECT_TRUE(SoundSettings::SetVolume(audio, 0.3f, store));
    EXPECT_TRUE(SoundSettings::ToggleMute(audio, store));
    EXPECT_EQ(SoundSettings::Describe(audio), "volume 30%, muted");
  }
  {
    World world;
    AudioService& audio = world.GetService<AudioService>();
    storage::KeyValueStore store(storage::Database::OpenInDirectory(dir.path()));
    SoundSettings::Restore(audio, store);
    EXPECT_FLOAT_EQ(audio.masterVolume(), 0.3f);
    EXPECT_TRUE(audio.muted());
    EXPECT_FALSE(SoundSettings::ToggleMute(audio, store));
  }
  World world;
  AudioService& audio = world.GetService<AudioService>();
  storage::KeyValueStore store(storage::Database::OpenInDirectory(dir.path()));
  SoundSettings::Restore(audio, store);
  EXPECT_FALSE(audio.muted());
  EXPECT_EQ(SoundSettings::Describe(audio), "volume 30%, on");
}

// A stored value out of range (an edited file) is brought into range, never used as it stands.
TEST(SoundSettings, AStoredVolumeOutOfRangeIsClamped) {
  storage::testing::TempDir dir;
  storage::KeyValueStore store(storage::Database::OpenInDirectory(dir.path()));
  World world;
  AudioService& audio = world.GetService<AudioService>();
  for (float stored : {-3.0f, 9.0f}) {
    store.SetFloat(kSoundVolumeKey, stored);
    SoundSettings::Restore(audio, store);
    EXPECT_EQ(audio.masterVolume(), stored < 0 ? 0.0f : 1.0f);
  }
}

}  // namespace
}  // namespace engine
