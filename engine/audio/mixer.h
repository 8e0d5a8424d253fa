#pragma once
// The mixer: up to kMaxVoices clips at once, each with its volume, pitch, stereo pan and looping,
// under one master volume and mute, mixed to interleaved stereo floats that never reach full
// scale (a limiter rides the gain down instead of clipping).
//
// Two sides, so that mixing can run on the audio device's own thread without locks: the control
// side (Play, Stop, Set*, IsPlaying, TakeEnded; the game's thread) only queues commands into a
// fixed ring and reads atomics; the mixing side (Mix; the device's thread, or the same thread for
// a recording) applies the queued commands at the start of each block. Volume, pan and stops
// glide over one block, so changes do not click.

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/audio/audio_clip.h"

namespace engine {

// One playing voice: its slot and the generation of that slot when it started.
struct VoiceId {
  std::int32_t slot = -1;
  std::uint32_t generation = 0;
  explicit operator bool() const { return slot >= 0; }
  bool operator==(const VoiceId&) const = default;
};

struct VoiceParams {
  float volume = 1.0f;  // linear gain, 0 to 1 (more is allowed; the limiter keeps the mix in range)
  float pitch = 1.0f;   // playback rate, 1 = the clip's own (0.05 to 8)
  float pan = 0.0f;     // -1 left, 0 centre, 1 right
  bool loop = false;
};

class Mixer {
 public:
  static constexpr int kMaxVoices = 32;
  static constexpr float kCeiling = 0.89f;  // the limiter's largest output, of full scale

  // A mixer producing `sampleRate` frames a second.
  explicit Mixer(int sampleRate);
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // ---- control side
  // Starts `clip` (which must outlive the voice); when every voice is busy the oldest one that
  // does not loop is cut and, if `cut` is given, its id written there. An invalid id when the
  // clip is empty, all voices loop, or the command ring is full.
  VoiceId Play(const AudioClip* clip, const VoiceParams& params, VoiceId* cut = nullptr);
  // Fades the voice out over one block and frees it. Ignored for a voice that has ended.
  void Stop(VoiceId voice);
  void SetVolume(VoiceId voice, float volume);
  void SetPitch(VoiceId voice, float pitch);
  void SetPan(VoiceId voice, float pan);
  // True from Play until it was stopped or the mixing side reached its end.
  bool IsPlaying(VoiceId voice) const;
  // Master volume (0 to 1) and mute, applied to the whole mix with a glide.
  void SetMaster(float volume, bool mute);
  // Appends the voices that ended by themselves since the last call (not those stopped or cut).
  void TakeEnded(std::vector<VoiceId>& ended);
  // Commands dropped because the ring was full (the mixing side has stalled).
  std::uint64_t droppedCommands() const { return dropped_; }

  // ---- mixing side
  // Writes `frames` stereo frames (2 * frames floats) of the mix to `out`.
  void Mix(float* out, int frames);

  int sampleRate() const { return sampleRate_; }

 private:
  enum class Op : std::uint8_t { Play, Stop, Volume, Pitch, Pan };
  struct Command {
    Op op = Op::Play;
    std::int32_t slot = 0;
    std::uint32_t generation = 0;
    const AudioClip* clip = nullptr;
    VoiceParams params;
  };
  struct Voice {  // mixing side only
    const AudioClip* clip = nullptr;
    std::uint32_t generation = 0;
    double position = 0;  // in clip samples
    float volume = 1, pitch = 1, pan = 0;
    float gainL = 0, gainR = 0;  // gains reached at the end of the last block
    bool loop = false, active = false, stopping = false, fresh = false;
  };
  struct Slot {  // control side only
    std::uint32_t generation = 0;
    bool active = false, loop = false;
    std::uint64_t started = 0;
  };
  static constexpr std::uint32_t kRing = 1024;

  bool Push(const Command& c);
  // A command of `op` for the live voice `v`.
  static Command ForVoice(Op op, VoiceId v) {
    Command c;
    c.op = op;
    c.slot = v.slot;
    c.generation = v.generation;
    return c;
  }
  void Apply(const Command& c);
  void MixVoice(Voice& v, float* out, int frames);
  bool Live(VoiceId voice) const;

  int sampleRate_;
  // Control side.
  std::array<Slot, kMaxVoices> slots_{};
  std::uint64_t starts_ = 0;
  std::uint64_t dropped_ = 0;
  // Shared: the command ring, the end marks and the master settings.
  std::array<Command, kRing> ring_{};
  std::atomic<std::uint32_t> head_{0};  // written by the control side
  std::atomic<std::uint32_t> tail_{0};  // written by the mixing side
  std::array<std::atomic<std::uint32_t>, kMaxVoices> endedGeneration_{};  // generation that ended by itself
  std::atomic<float> masterVolume_{1.0f};
  std::atomic<bool> mute_{false};
  // Mixing side.
  std::array<Voice, kMaxVoices> voices_{};
  float masterGain_ = 1.0f;  // reached at the end of the last block
  float limiterGain_ = 1.0f;
  bool mixedBefore_ = false;
  float limiterRelease_;
};

}  // namespace engine
