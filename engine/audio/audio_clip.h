#pragma once
// A sound clip: mono samples in [-1, 1] at the clip's own rate, read from (and written to) the
// RIFF WAVE files under content/ (16-bit PCM, mono or stereo; stereo is folded to mono, since
// voices are placed by pan). The mixer resamples to the output rate as it plays.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
  std::string name;  // the content path it was loaded from
  int sampleRate = 44100;
  std::vector<float> samples;
  // Seconds the clip lasts at pitch 1.
  double duration() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0; }
};

// Reads a WAVE file's bytes into `clip`; false with `error` set for any other format or a cut-off file.
bool DecodeWav(const std::string& bytes, AudioClip& clip, std::string& error);
// Reads the WAVE file at `path`.
bool LoadWav(const std::string& path, AudioClip& clip, std::string& error);
// A 16-bit mono PCM WAVE file of `samples` (clamped to [-1, 1]); `comment` goes into an INFO
// chunk (ICMT) when not empty.
std::string EncodeWav(const std::vector<float>& samples, int sampleRate, const std::string& comment = "");
// The ICMT comment of a WAVE file's bytes; empty when it has none or is not a WAVE file.
std::string WavComment(const std::string& bytes);

}  // namespace engine
