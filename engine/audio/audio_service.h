#pragma once
// The world's sound: one mixer and where its output goes, the clips loaded from content, one
// master volume and a mute, and a log of the sounds started and stopped.
//
// Outputs: none (the default, and what headless runs keep: every call is a cheap no-op), the
// audio device SDL chooses (SDL_AUDIODRIVER is honoured, so its "dummy" and "disk" drivers work;
// mixing runs in SDL's callback, the frame only queues commands), or a recording that mixes on
// the game's thread as frames pass (unscaled time) and keeps every sample, for tests and
// measurements. A missing device is silent, never an error: the game plays on.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/audio/mixer.h"
#include "engine/core/world.h"

namespace engine {

enum class AudioOutput { None, Device, Recording };

// A start or a stop (by a call, by being cut for another voice, or at the clip's end).
struct AudioEvent {
  std::uint64_t frame = 0;  // the world's frame count when it was seen
  double time = 0;          // the world's unscaled seconds
  std::string clip;
  bool start = false;
};

struct AudioDeviceDef {
  int sampleRate = 44100;
  int bufferFrames = 512;  // about 12 ms at 44.1 kHz: a press is heard within a frame or two
};

class AudioService : public WorldService {
 public:
  explicit AudioService(World& world);
  ~AudioService() override;

  // Opens the default output device; false (with the reason logged once as a message) when
  // there is none, and the service stays silent.
  bool OpenDevice(const AudioDeviceDef& def = {});
  // Sends the mix into memory instead, `sampleRate` frames a second of unscaled world time.
  void StartRecording(int sampleRate = 44100);
  // Closes the device or ends the recording (its samples are kept); silent afterwards.
  void Close();
  AudioOutput output() const { return output_; }
  // The output's frames a second; 0 without output.
  int sampleRate() const { return mixer_ ? mixer_->sampleRate() : 0; }
  // The device SDL opened ("" without one).
  const std::string& deviceDriver() const { return driver_; }

  // The clip at content path `path` ("Sounds/Click.wav"), loaded once and kept; nullptr (logged
  // once per path) when it cannot be read.
  std::shared_ptr<const AudioClip> Clip(std::string_view path);
  // Starts a clip; an invalid id without output or clip.
  VoiceId Play(std::string_view clipPath, const VoiceParams& params = {});
  VoiceId Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params = {});
  void Stop(VoiceId voice);
  void SetVolume(VoiceId voice, float volume);
  void SetPitch(VoiceId voice, float pitch);
  void SetPan(VoiceId voice, float pan);
  bool IsPlaying(VoiceId voice) const;

  // Master volume, clamped to 0..1.
  void SetMasterVolume(float volume);
  float masterVolume() const { return masterVolume_; }
  void SetMuted(bool muted);
  bool muted() const { return muted_; }

  // Every start and stop seen while there was an output.
  const std::vector<AudioEvent>& events() const { return events_; }
  void ClearEvents() { events_.clear(); }
  // The recorded mix, interleaved left and right.
  const std::vector<float>& recording() const { return recording_; }

  // The mixer, for benchmarks and tests; nullptr without output.
  Mixer* mixer() { return mixer_.get(); }

 private:
  struct Device;
  void OnEndOfFrame();
  void Log(VoiceId voice, bool start);
  void Collect();

  World& world_;
  EventToken endOfFrameToken_ = 0;
  AudioOutput output_ = AudioOutput::None;
  std::map<std::string, std::shared_ptr<const AudioClip>, std::less<>> clips_;
  std::map<std::string, bool, std::less<>> failedClips_;
  std::unique_ptr<Mixer> mixer_;
  std::unique_ptr<Device> device_;  // declared after the mixer: closed before it goes
  std::string driver_;
  std::array<std::string, Mixer::kMaxVoices> voiceClips_;
  float masterVolume_ = 1.0f;
  bool muted_ = false;
  std::vector<AudioEvent> events_;
  std::vector<float> recording_;
  std::vector<float> block_;
  double recordCarry_ = 0;  // fractional frames owed to the recording
  std::vector<VoiceId> ended_;
  bool noDeviceLogged_ = false;
};

}  // namespace engine
