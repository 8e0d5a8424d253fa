// The mixer's cost: 10 ms of 44.1 kHz stereo with 32 voices at once (pitched, panned, looping),
// reported as processor time per second of audio ("cpu_per_audio_s": 20ms would be 2%, the most
// it may take, so the audio thread never starves the game of a core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/audio/mixer.h"

namespace {

void BM_Mix32Voices10ms(benchmark::State& state) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate / 100;
  engine::AudioClip clip;
  clip.sampleRate = kRate;
  for (int i = 0; i < kRate; ++i) clip.samples.push_back(0.02f * std::sin(i * 0.05f));
  engine::Mixer mixer(kRate);
  for (int i = 0; i < engine::Mixer::kMaxVoices; ++i)
    mixer.Play(&clip, {.volume = 0.5f, .pitch = 0.7f + 0.02f * i, .pan = -1.0f + i / 16.0f, .loop = true});
  std::vector<float> out(2 * kFrames);
  int n = 0;
  for (auto _ : state) {
    // A steady trickle of changes, as the game's engine hum and squeal make every frame.
    if (++n % 2 == 0) mixer.SetPitch({0, 1}, 0.8f + 0.001f * static_cast<float>(n % 100));
    mixer.Mix(out.data(), kFrames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["cpu_per_audio_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.010,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix32Voices10ms);

}  // namespace
