/*
 * Drives the audio service through its three outputs: none, a recording, and a device on SDL's
 * dummy driver. Each test gets a temporary content folder with generated clips, and a world whose
 * steps move time on. A recording mixes just as much as the world has stepped, so those tests can
 * name exact frames and levels; the device mixes on its own thread, so its test checks only what
 * does not depend on timing.
 */
#include "engine/audio/audio_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/audio/audio_source.h"
#include "engine/content/content_service.h"
#include "engine/core/log.h"
#include "engine/storage/test_temp_dir.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// A content folder with one clip of `seconds` and a template playing it on wake.
class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "Sounds");
    WriteClip("Sounds/Tone.wav", 0.1);
    WriteClip("Sounds/Long.wav", 1.0);
    // The unnamed stream is closed at the end of the statement, so the template is fully written
    // before the folder is configured below.
    std::ofstream(dir.path() / "Hum.json") << R"({ "name": "Hum", "components": [ { "type": "AudioSource",
      "fields": { "_clip": "Sounds/Long.wav", "_loop": true, "_playOnAwake": true, "_volume": 0.5 } } ] })";
    content.Configure({dir.path()});
    RegisterAudioComponents(content.registry());
  }
  void WriteClip(const std::string& path, double seconds) {
    std::vector<float> s;
    // At 8000 Hz, 0.1 s is 800 samples and 1 s is 8000. The peak is 0.5, which the level checks
    // build on.
    for (int i = 0; i < static_cast<int>(seconds * 8000); ++i) s.push_back(0.5f * std::sin(i * 0.35f));
    std::ofstream(dir.path() / path, std::ios::binary) << EncodeWav(s, 8000);
  }
  // Leaves out frames and times, so a test can compare just which clips started and stopped, and
  // in what order.
  std::vector<std::pair<std::string, bool>> Events() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const AudioEvent& e : audio.events()) out.emplace_back(e.clip, e.start);
    return out;
  }

  // The folder is declared before the world and so outlives it. The two references come last
  // because they are taken from the world.
  storage::testing::TempDir dir;
  World world;
  ContentService& content = world.GetService<ContentService>();
  AudioService& audio = world.GetService<AudioService>();
};

TEST_F(AudioFixture, WithoutAnOutputEveryCallIsASilentNoOp) {
  EXPECT_EQ(audio.output(), AudioOutput::None);
  EXPECT_FALSE(audio.Play("Sounds/Tone.wav"));
  // The template plays on wake, so this also takes the component's path through a service without
  // output.
  ASSERT_NE(content.Instantiate("Hum"), nullptr);
  world.RunFrames(10, kFrame);
  EXPECT_TRUE(audio.events().empty());
  EXPECT_TRUE(audio.recording().empty());
}

TEST_F(AudioFixture, TheRecordingKeepsTheMixAndTheLogHasStartsAndEndsAtTheirFrames) {
  audio.StartRecording(8000);
  // One step before the sound puts 133 silent frames (8000 / 60, rounded down) at the head of the
  // recording.
  world.Step(kFrame);
  VoiceId v = audio.Play("Sounds/Tone.wav");
  ASSERT_TRUE(v);
  const std::uint64_t started = world.time().frameCount;
  world.RunFrames(5, kFrame);  // 83 ms: still sounding
  EXPECT_TRUE(audio.IsPlaying(v));
  world.RunFrames(2, kFrame);  // 117 ms: ended in the frame that mixed past 100 ms
  EXPECT_FALSE(audio.IsPlaying(v));
  ASSERT_EQ(audio.events().size(), 2u);
  EXPECT_EQ(audio.events()[0].frame, started);
  EXPECT_TRUE(audio.events()[0].start);
  // Seven steps mix 933 frames in all, of which 133 came before the sound. The remaining 800 are
  // the clip's whole length, so its end is seen in the sixth step after the start.
  EXPECT_EQ(audio.events()[1].frame, started + 6);
  EXPECT_FALSE(audio.events()[1].start);
  // 8 frames of 1/60 s at 8 kHz, stereo; sound only after the first frame.
  EXPECT_NEAR(static_cast<double>(audio.recording().size()), 2 * 8 * 8000 / 60.0, 2.0);
  float early = 0, during = 0;
  // The recording holds two floats a frame, hence the factor 2. Frames 0 to 132 come before the
  // sound, and 200 to 899 lie well inside it.
  for (std::size_t i = 0; i < 2 * 133; ++i) early = std::max(early, std::fabs(audio.recording()[i]));
  for (std::size_t i = 2 * 200; i < 2 * 900; ++i) during = std::max(during, std::fabs(audio.recording()[i]));
  EXPECT_EQ(early, 0.0f);
  EXPECT_GT(during, 0.3f);
}

TEST_F(AudioFixture, AnAudioSourcePlaysFromContentAndStopsWithItsObject) {
  audio.StartRecording(8000);
  GameObject* hum = content.Instantiate("Hum");
  ASSERT_NE(hum, nullptr);
  auto* source = hum->GetComponent<AudioSource>();
  world.RunFrames(120, kFrame);  // two seconds: the one-second loop keeps sounding
  EXPECT_TRUE(source->IsPlaying());
  source->SetPitch(2.0f);
  source->PlayOneShot(0.5f);
  world.Step(kFrame);
  // Deactivating the object stops the loop but not the one-shot, so the expected log has two
  // starts and a single stop.
  hum->SetActive(false);
  world.Step(kFrame);
  EXPECT_FALSE(source->IsPlaying());
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Sounds/Long.wav", true}, {"Sounds/Long.wav", true}, {"Sounds/Long.wav", false}};
  EXPECT_EQ(Events(), expected);
  world.Destroy(hum);
  // With the two steps above this makes 72 frames, or 1.2 s, which is longer than the clip. The
  // fourth event is the one-shot's end.
  world.RunFrames(70, kFrame);  // the one-shot runs to its own end
  EXPECT_EQ(audio.events().size(), 4u);
}

TEST_F(AudioFixture, MutedOrAtZeroVolumeTheRecordingIsSilent) {
  // Muted at full volume, then unmuted at zero volume, so each setting has to silence the mix
  // alone. Both are set before the recording starts, so the new mixer must pick them up.
  for (bool mute : {true, false}) {
    World w;
    w.GetService<ContentService>().Configure({dir.path()});
    AudioService& a = w.GetService<AudioService>();
    a.SetMuted(mute);
    a.SetMasterVolume(mute ? 1.0f : 0.0f);
    a.StartRecording(8000);
    a.Play("Sounds/Long.wav");
    // Half a second of a one-second clip, so no stop is logged yet.
    w.RunFrames(30, kFrame);
    float peak = 0;
    for (float x : a.recording()) peak = std::max(peak, std::fabs(x));
    EXPECT_EQ(peak, 0.0f) << mute;
    EXPECT_EQ(a.events().size(), 1u);  // the sound still "plays": unmuting brings it back
  }
}

TEST_F(AudioFixture, AMissingClipIsLoggedOnceAndPlaysNothing) {
  // An output is needed here: without one, Play returns before it looks for the file and nothing
  // would be logged.
  audio.StartRecording(8000);
  LogCapture capture;
  EXPECT_FALSE(audio.Play("Sounds/Missing.wav"));
  EXPECT_FALSE(audio.Play("Sounds/Missing.wav"));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_NE(capture.lines()[0].text.find("Missing.wav"), std::string::npos);
}

TEST_F(AudioFixture, TheMasterVolumeIsClampedAndKeptAcrossOutputs) {
  audio.SetMasterVolume(3.0f);
  EXPECT_EQ(audio.masterVolume(), 1.0f);
  audio.SetMasterVolume(-1.0f);
  EXPECT_EQ(audio.masterVolume(), 0.0f);
  audio.SetMasterVolume(std::nanf(""));
  EXPECT_EQ(audio.masterVolume(), 1.0f);
  audio.SetMasterVolume(0.25f);
  audio.StartRecording(8000);
  // Panned hard left, the left channel should carry the clip at full level: 0.5 * 0.25 = 0.125.
  audio.Play("Sounds/Long.wav", {.pan = -1.0f});
  world.RunFrames(10, kFrame);
  float peak = 0;
  for (float x : audio.recording()) peak = std::max(peak, std::fabs(x));
  EXPECT_NEAR(peak, 0.125f, 0.01f);
}

// The window path: SDL's dummy driver stands in for a sound card (honouring SDL_AUDIODRIVER).
TEST_F(AudioFixture, TheDeviceOpensMixesAndClosesOnSdlsDummyDriver) {
  // Must be set before the device is opened, since SDL reads the variable when its audio subsystem
  // starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  LogCapture capture;
  ASSERT_TRUE(audio.OpenDevice());
  EXPECT_EQ(audio.output(), AudioOutput::Device);
  EXPECT_EQ(audio.deviceDriver(), "dummy");
  EXPECT_GT(audio.sampleRate(), 0);
  VoiceId v = audio.Play("Sounds/Tone.wav");
  EXPECT_TRUE(v);
  // Commands from this thread while the device's own thread mixes (a race shows under a sanitizer).
  VoiceId hum = audio.Play("Sounds/Long.wav", {.loop = true});
  for (int i = 0; i < 40; ++i) {
    audio.SetPitch(hum, 1.0f + 0.01f * static_cast<float>(i));
    audio.SetMasterVolume(i % 2 ? 0.5f : 1.0f);
    world.Step(kFrame);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The looped clip has no end of its own, so this holds however much the device's thread has
  // mixed. The short tone may or may not have finished, so it is checked only after closing.
  EXPECT_TRUE(audio.IsPlaying(hum));
  audio.Close();
  EXPECT_EQ(audio.output(), AudioOutput::None);
  EXPECT_FALSE(audio.IsPlaying(v));
  for (const LogLine& l : capture.lines()) EXPECT_NE(l.channel, LogChannel::Error) << l.text;
  unsetenv("SDL_AUDIODRIVER");
}

TEST_F(AudioFixture, NoDeviceMeansSilenceNotAnError) {
  // SDL knows no driver of this name, so starting its audio subsystem fails.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  LogCapture capture;
  EXPECT_FALSE(audio.OpenDevice());
  EXPECT_FALSE(audio.OpenDevice());
  EXPECT_EQ(audio.output(), AudioOutput::None);
  // Without a mixer the clip is not even loaded, so this adds no line to the log counted below.
  EXPECT_FALSE(audio.Play("Sounds/Tone.wav"));
  world.RunFrames(3, kFrame);
  ASSERT_EQ(capture.lines().size(), 1u);  // said once
  EXPECT_EQ(capture.lines()[0].channel, LogChannel::Message);
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace engine
