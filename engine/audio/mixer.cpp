/*
 * Mixes up to kMaxVoices clips into stereo blocks, driven by commands that pass through a ring
 * without locks. Play picks a slot, gives it a new generation and queues a command; the next Mix
 * applies it to the voice of the same index, adds up the active voices and then applies master
 * gain and limiter. slots_ belongs to the control side and voices_ to the mixing side, and they
 * meet only in the ring, the end marks and the master atomics. head_ and tail_ have one writer
 * each, so each side must stay on one thread at a time.
 */
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr float kQuarterPi = 0.78539816f;
// Slots start at generation 1, so a zero end mark never matches a live voice.
constexpr std::uint32_t kFirstGeneration = 1;

// Maps pan -1..1 to an angle of 0..pi/2. As cos² + sin² is 1, the power stays the same across the
// range: at the centre each side gets 0.7071 of the volume.
void PanGains(float volume, float pan, float& l, float& r) {
  const float angle = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * kQuarterPi;
  l = volume * std::cos(angle);
  r = volume * std::sin(angle);
}

}  // namespace

Mixer::Mixer(int sampleRate) : sampleRate_(std::max(1000, sampleRate)) {
  // Back to unity over about 80 ms once a peak has passed.
  limiterRelease_ = 1.0f / (0.08f * static_cast<float>(sampleRate_));
  for (auto& e : endedGeneration_) e.store(0, std::memory_order_relaxed);
}

bool Mixer::Push(const Command& c) {
  const std::uint32_t head = head_.load(std::memory_order_relaxed);
  // Unsigned subtraction stays right when the counters wrap: head 3 and tail 4294967295 give 4
  // waiting commands.
  if (head - tail_.load(std::memory_order_acquire) >= kRing) {
    ++dropped_;
    return false;
  }
  ring_[head % kRing] = c;
  // Release pairs with the acquire in Mix, so the new count is never seen before the command it
  // covers.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

bool Mixer::Live(VoiceId v) const {
  if (v.slot < 0 || v.slot >= kMaxVoices) return false;
  const Slot& s = slots_[static_cast<std::size_t>(v.slot)];
  // A voice that ran out counts as dead once its mark is set, even before TakeEnded clears the
  // slot.
  return s.active && s.generation == v.generation &&
         endedGeneration_[static_cast<std::size_t>(v.slot)].load(std::memory_order_acquire) != v.generation;
}

VoiceId Mixer::Play(const AudioClip* clip, const VoiceParams& params, VoiceId* cut) {
  if (!clip || clip->samples.empty() || clip->sampleRate <= 0) return {};
  int chosen = -1;
  for (int i = 0; i < kMaxVoices && chosen < 0; ++i)
    if (!Live({i, slots_[static_cast<std::size_t>(i)].generation})) chosen = i;
  if (chosen < 0) {
    // Every voice sounds: the oldest one-shot gives way; loops are kept (they are the steady bed).
    std::uint64_t oldest = UINT64_MAX;
    for (int i = 0; i < kMaxVoices; ++i) {
      const Slot& s = slots_[static_cast<std::size_t>(i)];
      if (!s.loop && s.started < oldest) {
        oldest = s.started;
        chosen = i;
      }
    }
    if (chosen < 0) return {};
    if (cut) *cut = {chosen, slots_[static_cast<std::size_t>(chosen)].generation};
  }
  Slot& s = slots_[static_cast<std::size_t>(chosen)];
  Command c;
  c.op = Op::Play;
  c.slot = chosen;
  // The generation skips 0 on wrapping: 4294967295 + 1 gives 0, so 1 is used.
  c.generation = s.generation + 1 < kFirstGeneration ? kFirstGeneration : s.generation + 1;
  c.clip = clip;
  c.params = params;
  if (!Push(c)) return {};
  s.generation = c.generation;
  s.active = true;
  s.loop = params.loop;
  s.started = ++starts_;
  return {chosen, s.generation};
}

void Mixer::Stop(VoiceId v) {
  if (!Live(v)) return;
  // If the push fails the slot stays active, so a later Stop can try again.
  if (Push(ForVoice(Op::Stop, v))) slots_[static_cast<std::size_t>(v.slot)].active = false;
}

void Mixer::SetVolume(VoiceId v, float volume) {
  if (!Live(v)) return;
  Command c = ForVoice(Op::Volume, v);
  c.params.volume = std::max(0.0f, volume);
  Push(c);
}

void Mixer::SetPitch(VoiceId v, float pitch) {
  if (!Live(v)) return;
  Command c = ForVoice(Op::Pitch, v);
  c.params.pitch = pitch;
  Push(c);
}

void Mixer::SetPan(VoiceId v, float pan) {
  if (!Live(v)) return;
  Command c = ForVoice(Op::Pan, v);
  c.params.pan = pan;
  Push(c);
}

bool Mixer::IsPlaying(VoiceId v) const { return Live(v); }

void Mixer::SetMaster(float volume, bool mute) {
  masterVolume_.store(std::clamp(volume, 0.0f, 1.0f), std::memory_order_relaxed);
  mute_.store(mute, std::memory_order_relaxed);
}

void Mixer::TakeEnded(std::vector<VoiceId>& ended) {
  for (int i = 0; i < kMaxVoices; ++i) {
    Slot& s = slots_[static_cast<std::size_t>(i)];
    if (s.active && endedGeneration_[static_cast<std::size_t>(i)].load(std::memory_order_acquire) == s.generation) {
      // Clearing the flag keeps the same end from being reported at the next call, as the mark
      // itself stays set.
      s.active = false;
      ended.push_back({i, s.generation});
    }
  }
}

void Mixer::Apply(const Command& c) {
  Voice& v = voices_[static_cast<std::size_t>(c.slot)];
  if (c.op == Op::Play) {
    v = Voice{};
    v.clip = c.clip;
    v.generation = c.generation;
    v.volume = std::max(0.0f, c.params.volume);
    v.pitch = c.params.pitch;
    v.pan = c.params.pan;
    v.loop = c.params.loop;
    v.active = true;
    v.fresh = true;
    return;
  }
  // Drops a command whose voice ended or was replaced while it waited in the ring.
  if (!v.active || v.generation != c.generation) return;
  switch (c.op) {
    case Op::Stop: v.stopping = true; break;
    case Op::Volume: v.volume = c.params.volume; break;
    case Op::Pitch: v.pitch = c.params.pitch; break;
    case Op::Pan: v.pan = c.params.pan; break;
    case Op::Play: break;
  }
}

void Mixer::MixVoice(Voice& v, float* out, int frames) {
  const std::vector<float>& s = v.clip->samples;
  const std::size_t n = s.size();
  float targetL = 0, targetR = 0;
  // A stopping voice keeps targets of zero, so the glide below is its fade-out.
  if (!v.stopping) PanGains(v.volume, v.pan, targetL, targetR);
  if (v.fresh) {
    // A new voice starts at its gains: its attack is in the clip.
    v.gainL = targetL;
    v.gainR = targetR;
    v.fresh = false;
  }
  // Clip samples per output frame: a 44100 Hz clip at pitch 1 in a 48000 Hz mixer moves 0.91875 a
  // frame. The clamp keeps the step above zero, so a one-shot always reaches its end.
  const float step = std::clamp(v.pitch, 0.05f, 8.0f) * static_cast<float>(v.clip->sampleRate) / static_cast<float>(sampleRate_);
  const float inv = 1.0f / static_cast<float>(frames);
  const float dl = (targetL - v.gainL) * inv, dr = (targetR - v.gainR) * inv;
  float gl = v.gainL, gr = v.gainR;
  double pos = v.position;
  bool ended = false;
  for (int i = 0; i < frames; ++i) {
    // pos is below n here: it starts at 0 in a clip that Play found not empty, and is wrapped or
    // ends the loop below.
    const std::size_t at = static_cast<std::size_t>(pos);
    const float frac = static_cast<float>(pos - static_cast<double>(at));
    const float a = s[at];
    const float b = at + 1 < n ? s[at + 1] : (v.loop ? s[0] : 0.0f);
    const float x = a + (b - a) * frac;
    gl += dl;
    gr += dr;
    out[2 * i] += x * gl;
    out[2 * i + 1] += x * gr;
    pos += step;
    if (pos >= static_cast<double>(n)) {
      if (!v.loop) {
        ended = true;
        break;
      }
      // One step can pass a short loop more than once, so a single subtraction would not do:
      // position 8 in a clip of 3 becomes 2.
      pos = std::fmod(pos, static_cast<double>(n));
    }
  }
  v.gainL = targetL;
  v.gainR = targetR;
  v.position = pos;
  if (ended || v.stopping) {
    v.active = false;
    // Only an end of its own is reported; a stop was the control side's doing.
    if (ended && !v.stopping) endedGeneration_[&v - voices_.data()].store(v.generation, std::memory_order_release);
  }
}

void Mixer::Mix(float* out, int frames) {
  if (frames <= 0) return;
  const std::uint32_t head = head_.load(std::memory_order_acquire);
  std::uint32_t tail = tail_.load(std::memory_order_relaxed);
  for (; tail != head; ++tail) Apply(ring_[tail % kRing]);
  // Only now may Push overwrite these entries, since all of them have been applied.
  tail_.store(tail, std::memory_order_release);

  std::fill(out, out + 2 * frames, 0.0f);
  for (Voice& v : voices_)
    if (v.active) MixVoice(v, out, frames);

  const float target = mute_.load(std::memory_order_relaxed) ? 0.0f : masterVolume_.load(std::memory_order_relaxed);
  if (!mixedBefore_) masterGain_ = target;  // the settings made before the first block apply from its start
  mixedBefore_ = true;
  const float dm = (target - masterGain_) / static_cast<float>(frames);
  float m = masterGain_;
  float g = limiterGain_;
  for (int i = 0; i < frames; ++i) {
    m += dm;
    float& l = out[2 * i];
    float& r = out[2 * i + 1];
    l *= m;
    r *= m;
    const float peak = std::max(std::fabs(l), std::fabs(r));
    g += (1.0f - g) * limiterRelease_;
    // The gain drops at once but recovers slowly: a peak of 2.0 sets g to 0.445, so that very
    // frame leaves at 0.89. Both sides share g, which keeps the stereo balance.
    if (peak * g > kCeiling) g = kCeiling / peak;
    l *= g;
    r *= g;
  }
  masterGain_ = target;
  limiterGain_ = g;
}

}  // namespace engine
