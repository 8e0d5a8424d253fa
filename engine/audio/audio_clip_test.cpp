/*
 * Checks the WAVE reader against the writer: a round trip, a stereo file, and files that must be
 * refused. The odd files are made by patching or cutting the writer's output at fixed offsets, so
 * these tests depend on its 44-byte header when there is no comment.
 */
#include "engine/audio/audio_clip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

TEST(AudioClip, AWrittenWaveReadsBackWithItsRateSamplesAndComment) {
  std::vector<float> samples;
  for (int i = 0; i < 101; ++i) samples.push_back(std::sin(i * 0.3f) * 0.8f);
  samples.push_back(3.0f);  // clamped on writing
  std::string bytes = EncodeWav(samples, 22050, "made by a test");
  AudioClip clip;
  std::string error;
  ASSERT_TRUE(DecodeWav(bytes, clip, error)) << error;
  EXPECT_EQ(clip.sampleRate, 22050);
  ASSERT_EQ(clip.samples.size(), samples.size());
  // Leaves out the last sample, which does not come back as it went in. The tolerance is a little
  // over one 16-bit step, 1 / 32767.
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) EXPECT_NEAR(clip.samples[i], samples[i], 1.0 / 32000);
  EXPECT_NEAR(clip.samples.back(), 1.0f, 1.0 / 32000);
  EXPECT_EQ(WavComment(bytes), "made by a test");
  EXPECT_EQ(WavComment(EncodeWav(samples, 22050)), "");
  EXPECT_NEAR(clip.duration(), 102.0 / 22050, 1e-9);
}

// A 16-bit stereo file by hand: its frames fold to the mean of both channels.
TEST(AudioClip, StereoIsFoldedToMono) {
  std::string mono = EncodeWav({0.0f, 0.0f}, 8000);
  std::string b = mono;
  // The fmt fields start at byte 20 and the samples at byte 44. 32000 is 0x7D00: 8000 frames of 4
  // bytes.
  b[22] = 2;                    // channels
  b[32] = 4;                    // block align
  b[28] = static_cast<char>(0x00), b[29] = static_cast<char>(0x7D);  // byte rate 32000
  // data: left 0.5, right -0.25 (one frame, the same four bytes as two mono samples)
  const std::int16_t l = 16384, r = -8192;
  b[44] = static_cast<char>(l & 0xFF), b[45] = static_cast<char>(l >> 8);
  b[46] = static_cast<char>(r & 0xFF), b[47] = static_cast<char>((r >> 8) & 0xFF);
  AudioClip clip;
  std::string error;
  ASSERT_TRUE(DecodeWav(b, clip, error)) << error;
  ASSERT_EQ(clip.samples.size(), 1u);
  EXPECT_NEAR(clip.samples[0], 0.125f, 1e-4);
}

TEST(AudioClip, FilesItCannotReadAreRefusedWithAReason) {
  const std::string good = EncodeWav({0.1f, 0.2f, 0.3f}, 44100);
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::string eightBit = good;
  eightBit[34] = 8;
  std::string floats = good;
  floats[20] = 3;
  // The data chunk still claims 6 bytes, but 3 are left.
  std::string cut = good.substr(0, good.size() - 3);
  // 36 bytes are the 12-byte file header and the whole fmt chunk (8 + 16), so the walk ends
  // cleanly and the format passes before the missing data is noticed.
  std::string noData = good.substr(0, 36);
  const Case cases[] = {
      {"not a wave file", "RIFX....WAVEfmt ", "not a RIFF WAVE"},
      {"empty", "", "not a RIFF WAVE"},
      {"8-bit samples", eightBit, "only 16-bit PCM"},
      {"float samples", floats, "only 16-bit PCM"},
      {"a cut-off data chunk", cut, "runs past the end"},
      {"no data chunk", noData, "no data chunk"},
  };
  for (const Case& c : cases) {
    AudioClip clip;
    std::string error;
    EXPECT_FALSE(DecodeWav(c.bytes, clip, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace engine
