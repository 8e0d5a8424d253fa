/*
 * Checks the mixer by rendering blocks on the calling thread and reading the samples back, with no
 * audio device. A clip of one constant value makes an output sample that value times the gains, so
 * levels can be compared directly. Clip and mixer run at 8000 Hz unless a test says otherwise, so
 * at pitch 1 one frame uses one clip sample. A change made after the first block needs one block
 * to glide before its level is steady.
 */
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr int kRate = 8000;

AudioClip Constant(float value, int samples, int rate = kRate) {
  AudioClip c;
  c.name = "constant";
  c.sampleRate = rate;
  c.samples.assign(static_cast<std::size_t>(samples), value);
  return c;
}

std::vector<float> MixFrames(Mixer& m, int frames) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  m.Mix(out.data(), frames);
  return out;
}

float Peak(const std::vector<float>& v) {
  float p = 0;
  for (float x : v) p = std::max(p, std::fabs(x));
  return p;
}

TEST(Mixer, PanPlacesAVoiceWithEqualPower) {
  AudioClip clip = Constant(0.5f, 1000);
  struct Case {
    float pan, left, right;
  };
  const Case cases[] = {{-1.0f, 0.5f, 0.0f}, {0.0f, 0.5f * 0.70710678f, 0.5f * 0.70710678f}, {1.0f, 0.0f, 0.5f}};
  for (const Case& c : cases) {
    Mixer m(kRate);
    ASSERT_TRUE(m.Play(&clip, {.volume = 1.0f, .pan = c.pan}));
    std::vector<float> out = MixFrames(m, 100);
    // Samples are interleaved, so 100 and 101 are the left and right of frame 50.
    EXPECT_NEAR(out[100], c.left, 1e-4) << c.pan;
    EXPECT_NEAR(out[101], c.right, 1e-4) << c.pan;
  }
}

TEST(Mixer, PitchAndTheOutputRateSetHowLongAClipLasts) {
  // 800 samples at 8 kHz: 100 ms at pitch 1.
  AudioClip clip = Constant(0.25f, 800);
  struct Case {
    float pitch;
    int outputRate;
    int framesItLasts;
  };
  const Case cases[] = {{1.0f, kRate, 800}, {2.0f, kRate, 400}, {0.5f, kRate, 1600}, {1.0f, 2 * kRate, 1600}};
  for (const Case& c : cases) {
    Mixer m(c.outputRate);
    VoiceId v = m.Play(&clip, {.pitch = c.pitch});
    // Two frames short of the end the voice must still sound; the four frames mixed below then
    // carry it past the end.
    std::vector<float> out = MixFrames(m, c.framesItLasts - 2);
    std::vector<VoiceId> ended;
    m.TakeEnded(ended);
    EXPECT_TRUE(ended.empty()) << c.pitch;
    EXPECT_TRUE(m.IsPlaying(v));
    EXPECT_GT(std::fabs(out[out.size() - 2]), 0.1f) << c.pitch;
    MixFrames(m, 4);
    m.TakeEnded(ended);
    ASSERT_EQ(ended.size(), 1u) << c.pitch;
    EXPECT_EQ(ended[0], v);
    EXPECT_FALSE(m.IsPlaying(v));
    EXPECT_EQ(Peak(MixFrames(m, 10)), 0.0f);
  }
}

TEST(Mixer, ALoopKeepsSoundingUntilStoppedAndAStopGlidesOut) {
  AudioClip clip = Constant(0.5f, 50);
  Mixer m(kRate);
  VoiceId v = m.Play(&clip, {.loop = true});
  // 1000 frames are 20 passes through the 50-sample clip.
  MixFrames(m, 1000);
  std::vector<VoiceId> ended;
  m.TakeEnded(ended);
  EXPECT_TRUE(ended.empty());
  EXPECT_TRUE(m.IsPlaying(v));
  m.Stop(v);
  EXPECT_FALSE(m.IsPlaying(v));
  // Before the stop each side is at 0.5 * 0.7071, about 0.354; the first frame has lost a
  // hundredth of that.
  std::vector<float> out = MixFrames(m, 100);
  // The gain falls over the block instead of jumping to zero.
  EXPECT_GT(out[0], 0.3f);
  // Index 198 is the left sample of the last frame, where the glide arrives at zero.
  EXPECT_LT(out[198], 0.01f);
  EXPECT_EQ(Peak(MixFrames(m, 100)), 0.0f);
  m.TakeEnded(ended);
  EXPECT_TRUE(ended.empty());  // a stop is not an end of its own
}

TEST(Mixer, VolumeChangesGlideToTheirTargetWithinOneBlock) {
  AudioClip clip = Constant(0.5f, 10000);
  Mixer m(kRate);
  VoiceId v = m.Play(&clip, {.volume = 1.0f, .pan = -1.0f});
  MixFrames(m, 100);
  m.SetVolume(v, 0.2f);
  std::vector<float> out = MixFrames(m, 100);
  // One step of the glide is 0.8 / 100, so the first frame is about 0.5 * 0.992 = 0.496.
  EXPECT_GT(out[0], 0.45f);
  EXPECT_NEAR(out[198], 0.1f, 1e-3);
  EXPECT_NEAR(MixFrames(m, 10)[0], 0.1f, 1e-4);
}

TEST(Mixer, MuteAndMasterVolumeScaleTheWholeMix) {
  AudioClip clip = Constant(0.5f, 100000);
  Mixer m(kRate);
  m.Play(&clip, {.pan = -1.0f});
  MixFrames(m, 10);
  m.SetMaster(0.5f, false);
  // This block holds the glide; the next one is read at the steady level, 0.5 * 0.5 = 0.25.
  MixFrames(m, 10);
  EXPECT_NEAR(MixFrames(m, 10)[0], 0.25f, 1e-4);
  m.SetMaster(0.5f, true);
  MixFrames(m, 10);
  EXPECT_EQ(Peak(MixFrames(m, 10)), 0.0f);
  m.SetMaster(1.0f, false);
  MixFrames(m, 10);
  EXPECT_NEAR(MixFrames(m, 10)[0], 0.5f, 1e-4);
}

TEST(Mixer, TheLimiterKeepsEveryVoiceAtFullScaleBelowTheCeiling) {
  AudioClip clip;
  clip.sampleRate = kRate;
  // A square wave of 16 samples a period. 32 such voices in step add up to about 22.6 on each
  // side, far over the ceiling.
  for (int i = 0; i < 4000; ++i) clip.samples.push_back(i % 16 < 8 ? 1.0f : -1.0f);
  Mixer m(kRate);
  for (int i = 0; i < Mixer::kMaxVoices; ++i) ASSERT_TRUE(m.Play(&clip, {.volume = 1.0f, .loop = true}));
  float peak = 0;
  for (int block = 0; block < 20; ++block) peak = std::max(peak, Peak(MixFrames(m, 256)));
  EXPECT_LE(peak, Mixer::kCeiling + 1e-6f);
  // The lower bound catches a limiter that turns the mix down much more than it needs to.
  EXPECT_GT(peak, 0.8f * Mixer::kCeiling);
}

TEST(Mixer, WhenEveryVoiceSoundsTheOldestOneShotGivesWay) {
  AudioClip shot = Constant(0.01f, 100000);
  AudioClip bed = Constant(0.01f, 100000);
  Mixer m(kRate);
  // The loop starts first and is the oldest voice, so cutting the second one shows that loops are
  // passed over.
  VoiceId loop = m.Play(&bed, {.loop = true});
  VoiceId first = m.Play(&shot, {});
  for (int i = 2; i < Mixer::kMaxVoices; ++i) ASSERT_TRUE(m.Play(&shot, {}));
  MixFrames(m, 10);
  VoiceId cut;
  VoiceId extra = m.Play(&shot, {}, &cut);
  ASSERT_TRUE(extra);
  EXPECT_EQ(cut, first);
  EXPECT_FALSE(m.IsPlaying(first));
  EXPECT_TRUE(m.IsPlaying(loop));
  EXPECT_TRUE(m.IsPlaying(extra));
  // Ids of the old voice no longer reach the slot's new one.
  m.Stop(first);
  EXPECT_TRUE(m.IsPlaying(extra));
}

TEST(Mixer, AFullCommandRingDropsCommandsInsteadOfWaiting) {
  AudioClip clip = Constant(0.1f, 100);
  Mixer m(kRate);
  VoiceId v = m.Play(&clip, {.loop = true});
  // Nothing mixes, so nothing drains the ring.
  for (int i = 0; i < 2000; ++i) m.SetVolume(v, 0.5f);
  EXPECT_GT(m.droppedCommands(), 0u);
  MixFrames(m, 10);
  m.SetVolume(v, 0.25f);
  // Play took one of the 1024 entries, so 1023 of the 2000 changes fitted and 977 were dropped.
  // The change after the mix found room and adds none.
  EXPECT_EQ(m.droppedCommands(), 2000u - 1023u);
}

TEST(Mixer, AnEmptyClipIsNotPlayed) {
  AudioClip empty;
  Mixer m(kRate);
  EXPECT_FALSE(m.Play(&empty, {}));
  EXPECT_FALSE(m.Play(nullptr, {}));
}

}  // namespace
}  // namespace engine
