/*
 * Turns a table of sound recipes into WAV files under a content folder. WriteSounds walks the
 * table, and for each entry GenerateSound has Synthesize mix the layers through Render into one
 * float buffer, then encodes it with a marker comment. That marker is read back on the next run to
 * tell generated files, which may be replaced, from others, which are kept. Noise comes from fixed
 * seeds and no state is carried between sounds, so an unchanged table gives repeatable output.
 */
#include "tools/sfx-gen/sfx_gen.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/audio/audio_clip.h"

namespace varnhold::tools {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// One-pole filter coefficient for a corner frequency.
float Coefficient(float hz) { return 1.0f - static_cast<float>(std::exp(-kTwoPi * hz / kSfxSampleRate)); }

// Adds one layer into the shared buffer, so layers mix by summing and their order hardly matters.
// The delay must not be negative, since it sets the first index written.
void Render(const SynthLayer& l, float seconds, std::vector<float>& out) {
  const int begin = static_cast<int>(std::lround(l.delay * kSfxSampleRate));
  // A length of 0 means the layer runs to the end of the sound: the Chime layer delayed by 0.12 s
  // in a 1.1 s clip lasts 0.98 s.
  const float life = l.length > 0 ? l.length : seconds - l.delay;
  // Clamped to the room left in the buffer; a layer that starts past the end gives a count of zero
  // or less and adds nothing.
  const int count = std::min(static_cast<int>(out.size()) - begin, static_cast<int>(std::lround(life * kSfxSampleRate)));
  if (count <= 0) return;
  // The xorshift steps below can never leave a state of zero, so the + 1 keeps a seed of 0 from
  // giving a constant instead of noise.
  unsigned noise = l.seed * 2654435761u + 1u;
  double phase = 0;
  float lp = 0, hpIn = 0, hpOut = 0;
  const float lpA = l.lowpass > 0 ? Coefficient(l.lowpass) : 1.0f;
  const float hpA = l.highpass > 0 ? static_cast<float>(std::exp(-kTwoPi * l.highpass / kSfxSampleRate)) : 0.0f;
  const int release = std::min(count, kSfxSampleRate / 200);  // 5 ms so a layer never ends in a click
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / kSfxSampleRate;
    // The glide is exponential, covering equal pitch ratios in equal times: 90 to 40 Hz passes 60
    // Hz halfway, not 65. Both frequencies must be above zero.
    float f = l.freqStart * std::pow(l.freqEnd / l.freqStart, t / life);
    if (l.vibratoHz > 0) f *= 1.0f + l.vibratoDepth * static_cast<float>(std::sin(kTwoPi * l.vibratoHz * t));
    // Phase is summed in cycles rather than computed as f * t, so a changing pitch makes no jumps.
    // The wrap into 0..1 is what the square and saw shapes rely on.
    phase += f / kSfxSampleRate;
    phase -= std::floor(phase);
    float x = 0;
    switch (l.wave) {
      case Wave::Sine: x = static_cast<float>(std::sin(kTwoPi * phase)); break;
      case Wave::Square: x = phase < 0.5 ? 1.0f : -1.0f; break;
      case Wave::Saw: x = static_cast<float>(2.0 * phase - 1.0); break;
      case Wave::Noise:
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        x = static_cast<float>(noise) / 2147483648.0f - 1.0f;
        break;
    }
    // With no lowpass set the coefficient is 1 and the sample passes straight through.
    lp += lpA * (x - lp);
    x = lp;
    if (l.highpass > 0) {
      // Follows changes in the input and lets a steady level die away.
      hpOut = hpA * (hpOut + x - hpIn);
      hpIn = x;
      x = hpOut;
    }
    float env = l.attack > 0 ? std::min(1.0f, t / l.attack) : 1.0f;
    // Decay is a time constant, not a duration: at 0.04 s the level is down to about 37% after
    // 0.04 s. A decay of 0 holds the level, as the loops need.
    if (l.decay > 0 && t > l.attack) env *= std::exp(-(t - l.attack) / l.decay);
    if (i >= count - release) env *= static_cast<float>(count - i) / static_cast<float>(release);
    out[static_cast<std::size_t>(begin + i)] += l.gain * env * x;
  }
}

SynthLayer Tone(Wave w, float f0, float f1, float gain, float decay, float delay = 0, float length = 0) {
  SynthLayer l;
  l.wave = w;
  l.freqStart = f0;
  l.freqEnd = f1;
  l.gain = gain;
  l.decay = decay;
  l.delay = delay;
  l.length = length;
  return l;
}

// Delay and length stay at the SynthLayer defaults. Give each noise layer its own seed, or two
// layers will carry the same raw noise.
SynthLayer Noise(float gain, float decay, float lowpass, float highpass, unsigned seed, float attack = 0.002f) {
  SynthLayer l;
  l.wave = Wave::Noise;
  l.gain = gain;
  l.decay = decay;
  l.lowpass = lowpass;
  l.highpass = highpass;
  l.seed = seed;
  l.attack = attack;
  return l;
}

// Works on a copy and returns it, so it can wrap Tone inside the table. A lowpass of 0 leaves that
// filter off, as in the squeal layer that only wants vibrato.
SynthLayer Filtered(SynthLayer l, float lowpass, float vibratoHz = 0, float vibratoDepth = 0) {
  l.lowpass = lowpass;
  l.vibratoHz = vibratoHz;
  l.vibratoDepth = vibratoDepth;
  return l;
}

}  // namespace

// Built on the first call and kept for the whole run, so references to its entries stay valid.
// Gains only set the balance between the layers of one sound, because Synthesize scales the mix to
// the entry's peak.
const std::vector<SoundDef>& SoundTable() {
  // Loops are played with their pitch and volume moved by the game (the hum by speed, the squeal
  // by slide); one-shots are short so that many can overlap.
  static const std::vector<SoundDef> table = {
      {"Sounds/EngineHum.wav", 1.0f, true, 0.45f,
       {Filtered(Tone(Wave::Saw, 60, 60, 0.6f, 0), 700, 7, 0.01f), Tone(Wave::Sine, 30, 30, 0.5f, 0),
        Filtered(Tone(Wave::Square, 120, 120, 0.15f, 0), 900, 11, 0.006f), Noise(0.12f, 0, 400, 0, 3)}},
      {"Sounds/TyreSqueal.wav", 1.0f, true, 0.35f,
       {Filtered(Tone(Wave::Saw, 1150, 1150, 0.5f, 0), 2600, 9, 0.03f),
        Filtered(Tone(Wave::Sine, 1720, 1720, 0.3f, 0), 0, 13, 0.02f), Noise(0.25f, 0, 5000, 1500, 5)}},
      {"Sounds/BrakeHiss.wav", 1.0f, true, 0.3f, {Noise(1.0f, 0, 8000, 2500, 7, 0.05f)}},
      {"Sounds/Crash.wav", 0.9f, false, 0.8f,
       {Noise(1.0f, 0.18f, 3000, 0, 11), Tone(Wave::Sine, 90, 40, 0.9f, 0.2f), Noise(0.4f, 0.35f, 9000, 3000, 13),
        Tone(Wave::Square, 310, 190, 0.15f, 0.08f)}},
      {"Sounds/BrickThud.wav", 0.16f, false, 0.55f,
       {Tone(Wave::Sine, 120, 55, 1.0f, 0.04f), Noise(0.35f, 0.015f, 1500, 0, 17)}},
      {"Sounds/BoxThud.wav", 0.18f, false, 0.5f,
       {Tone(Wave::Sine, 180, 90, 0.8f, 0.035f), Noise(0.5f, 0.02f, 2500, 200, 19),
        Tone(Wave::Sine, 410, 380, 0.2f, 0.02f)}},
      {"Sounds/Click.wav", 0.05f, false, 0.4f, {Tone(Wave::Sine, 2100, 1500, 1.0f, 0.008f), Noise(0.2f, 0.004f, 8000, 2000, 23)}},
      {"Sounds/Chime.wav", 1.1f, false, 0.45f,
       {Tone(Wave::Sine, 1318.5f, 1318.5f, 0.7f, 0.35f), Tone(Wave::Sine, 1975.5f, 1975.5f, 0.35f, 0.25f),
        Tone(Wave::Sine, 2637, 2637, 0.2f, 0.15f), Tone(Wave::Sine, 1760, 1760, 0.6f, 0.4f, 0.12f)}},
      {"Sounds/Clink.wav", 0.14f, false, 0.3f,
       {Tone(Wave::Sine, 2650, 2650, 0.8f, 0.03f), Tone(Wave::Sine, 3980, 3980, 0.5f, 0.02f),
        Tone(Wave::Sine, 5310, 5310, 0.25f, 0.012f)}},
      {"Sounds/Pop.wav", 0.14f, false, 0.5f,
       {Tone(Wave::Sine, 700, 180, 0.9f, 0.03f), Noise(0.6f, 0.01f, 6000, 800, 29)}},
      {"Sounds/Beep.wav", 0.2f, false, 0.3f, {Filtered(Tone(Wave::Square, 988, 988, 0.7f, 0, 0, 0.16f), 3000)}},
      {"Sounds/WinSting.wav", 1.2f, false, 0.5f,
       {Filtered(Tone(Wave::Square, 523.3f, 523.3f, 0.4f, 0.2f, 0.0f), 2500),
        Filtered(Tone(Wave::Square, 659.3f, 659.3f, 0.4f, 0.2f, 0.12f), 2500),
        Filtered(Tone(Wave::Square, 784.0f, 784.0f, 0.4f, 0.25f, 0.24f), 2500),
        Tone(Wave::Sine, 1046.5f, 1046.5f, 0.7f, 0.4f, 0.36f), Tone(Wave::Sine, 523.3f, 523.3f, 0.3f, 0.45f, 0.36f)}},
      {"Sounds/LoseSting.wav", 1.1f, false, 0.5f,
       {Filtered(Tone(Wave::Saw, 392.0f, 380.0f, 0.4f, 0.2f, 0.0f, 0.3f), 1800),
        Filtered(Tone(Wave::Saw, 311.1f, 300.0f, 0.4f, 0.2f, 0.25f, 0.3f), 1800),
        Filtered(Tone(Wave::Saw, 261.6f, 233.1f, 0.5f, 0.45f, 0.5f), 1500)}},
  };
  return table;
}

std::vector<float> Synthesize(const SoundDef& def) {
  // A loop is made a little longer and its tail laid over its start, so it runs round without a seam.
  const int fade = def.loop ? kSfxSampleRate / 20 : 0;
  const int length = static_cast<int>(std::lround(def.seconds * kSfxSampleRate));
  std::vector<float> s(static_cast<std::size_t>(length + fade), 0.0f);
  // Rendering over the longer time keeps open-ended layers sounding through the tail, and puts
  // their closing fade at its end, where the blend below gives it little weight.
  for (const SynthLayer& l : def.layers) Render(l, def.seconds + static_cast<float>(fade) / kSfxSampleRate, s);
  for (int i = 0; i < fade; ++i) {
    const float w = static_cast<float>(i) / static_cast<float>(fade);
    // At i = 0 the weight is 0, so the first sample is the one that would have followed the last
    // kept sample. The clip's own start then takes over gradually.
    s[static_cast<std::size_t>(i)] = s[static_cast<std::size_t>(i)] * w + s[static_cast<std::size_t>(length + i)] * (1 - w);
  }
  // The tail must be cut after the blend has used it and before the peak is measured, so that
  // dropped samples don't affect the level.
  s.resize(static_cast<std::size_t>(length));
  float peak = 0;
  for (float x : s) peak = std::max(peak, std::fabs(x));
  // A mix peaking at 1.6 with a wanted peak of 0.8 is halved. Pure silence is left as it is,
  // avoiding a division by zero.
  if (peak > 0)
    for (float& x : s) x *= def.peak / peak;
  return s;
}

std::string GenerateSound(const SoundDef& def) { return engine::EncodeWav(Synthesize(def), kSfxSampleRate, kGeneratedHeader); }

// One bad file doesn't stop the rest: each problem is appended to error on its own line, and the
// result is false if there was one. Text already in error is kept.
bool WriteSounds(const std::string& contentRoot, std::string& error) {
  bool ok = true;
  for (const SoundDef& def : SoundTable()) {
    const std::filesystem::path path = std::filesystem::path(contentRoot) / def.file;
    if (std::filesystem::exists(path)) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), {});
      // A file without the exact marker is taken as someone's own work and left untouched, so
      // changing kGeneratedHeader would make earlier output count as hand-made.
      if (engine::WavComment(bytes) != kGeneratedHeader) {
        error += (error.empty() ? "" : "\n") + path.string() + " was not written by sfx-gen; leaving it alone";
        ok = false;
        continue;
      }
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << GenerateSound(def);
    if (!out) {
      error += (error.empty() ? "" : "\n") + std::string("cannot write ") + path.string();
      ok = false;
    }
  }
  return ok;
}

}  // namespace varnhold::tools
