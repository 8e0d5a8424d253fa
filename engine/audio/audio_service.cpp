/*
 * Plays clips through a mixer that lives as long as the current output, and logs each start and
 * stop. Opening a device or starting a recording first closes the output before it, then builds a
 * mixer at the new rate and gives it the stored master volume and mute. A device pulls the mix
 * from SDL's callback, while a recording is mixed at the end of each world frame. In both cases
 * the end of the frame also collects the voices that ran out. Without a mixer the voice calls do
 * nothing.
 */
#include "engine/audio/audio_service.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/content/content_service.h"
#include "engine/core/log.h"

namespace engine {

// Made once SDL's audio subsystem is up, so the destructor's quit pairs with that init even when
// opening failed and `id` is still 0. The device is closed first, which ends the callbacks that
// use this object.
struct AudioService::Device {
  SDL_AudioDeviceID id = 0;
  Mixer* mixer = nullptr;  // set while the device is still paused, before its first callback
  ~Device() {
    if (id) SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Device*>(user);
    // `len` is in bytes and a stereo float frame takes 8, so 4096 bytes are 512 frames.
    const int frames = len / static_cast<int>(2 * sizeof(float));
    if (self->mixer) self->mixer->Mix(reinterpret_cast<float*>(stream), frames);
    else std::fill_n(reinterpret_cast<float*>(stream), 2 * frames, 0.0f);
  }
};

AudioService::AudioService(World& world) : world_(world) {
  endOfFrameToken_ = world_.onEndOfFrame.Add([this] { OnEndOfFrame(); });
}

AudioService::~AudioService() {
  world_.onEndOfFrame.Remove(endOfFrameToken_);
  device_.reset();
}

bool AudioService::OpenDevice(const AudioDeviceDef& def) {
  Close();
  // The flag is never reset, so one reason is logged in the service's life, however often opening
  // fails.
  auto silent = [this](const std::string& why) {
    if (!noDeviceLogged_) log::Message("Audio: no sound (" + why + ")");
    noDeviceLogged_ = true;
    return false;
  };
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return silent(SDL_GetError());
  }
  auto device = std::make_unique<Device>();
  SDL_AudioSpec want{}, have{};
  want.freq = def.sampleRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(std::clamp(def.bufferFrames, 64, 4096));
  want.callback = &Device::Callback;
  want.userdata = device.get();
  // SDL opens the device paused, so the mixer can be made for the rate it chose before any callback.
  device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device->id == 0) return silent(SDL_GetError());
  // Only the frequency was allowed to differ from the request, so the mixer takes SDL's rate,
  // while the callback can rely on stereo floats.
  mixer_ = std::make_unique<Mixer>(have.freq);
  device->mixer = mixer_.get();
  device_ = std::move(device);
  const char* driver = SDL_GetCurrentAudioDriver();
  driver_ = driver ? driver : "";
  output_ = AudioOutput::Device;
  // Set before the device is unpaused, so the first buffer already has the right volume.
  mixer_->SetMaster(masterVolume_, muted_);
  SDL_PauseAudioDevice(device_->id, 0);
  log::Message("Audio: " + driver_ + " device at " + std::to_string(mixer_->sampleRate()) + " Hz, " +
               std::to_string(have.samples) + " frames a buffer");
  return true;
}

void AudioService::StartRecording(int sampleRate) {
  Close();
  mixer_ = std::make_unique<Mixer>(sampleRate);
  mixer_->SetMaster(masterVolume_, muted_);
  output_ = AudioOutput::Recording;
  recording_.clear();
  recordCarry_ = 0;
}

void AudioService::Close() {
  if (output_ == AudioOutput::None) return;
  // A device goes first: its thread must stop using the mixer before the mixer goes.
  device_.reset();
  driver_.clear();
  // A non-empty name marks a voice whose stop is not logged yet. The mixer is about to go and
  // cannot report these later, so they are logged as stopped here.
  for (std::size_t i = 0; i < voiceClips_.size(); ++i)
    if (!voiceClips_[i].empty()) {
      events_.push_back({world_.time().frameCount, world_.time().unscaledTime, voiceClips_[i], false});
      voiceClips_[i].clear();
    }
  mixer_.reset();
  output_ = AudioOutput::None;
}

std::shared_ptr<const AudioClip> AudioService::Clip(std::string_view path) {
  if (auto it = clips_.find(path); it != clips_.end()) return it->second;
  // A path that failed once is not tried again, even if the file appears later.
  if (failedClips_.count(path)) return nullptr;
  std::filesystem::path root = "content";
  if (auto* content = world_.FindService<ContentService>()) root = content->root();
  auto clip = std::make_shared<AudioClip>();
  std::string error;
  if (!LoadWav((root / std::string(path)).string(), *clip, error)) {
    log::Warning("Audio: " + error);
    failedClips_.emplace(std::string(path), true);
    return nullptr;
  }
  clip->name = std::string(path);
  clips_.emplace(std::string(path), clip);
  return clip;
}

VoiceId AudioService::Play(std::string_view clipPath, const VoiceParams& params) {
  if (!mixer_) return {};
  return Play(Clip(clipPath), params);
}

VoiceId AudioService::Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params) {
  if (!mixer_ || !clip) return {};
  // Clips stay in the cache for the service's life, so the mixer's pointer stays good.
  if (!clips_.count(clip->name)) clips_.emplace(clip->name, clip);
  // The mixer may cut a voice to make room. Its stop is logged before the new name is stored,
  // since both voices can share a slot and the old name would be lost.
  VoiceId cut;
  VoiceId id = mixer_->Play(clip.get(), params, &cut);
  if (cut) Log(cut, false);
  if (id) {
    voiceClips_[static_cast<std::size_t>(id.slot)] = clip->name;
    Log(id, true);
  }
  return id;
}

void AudioService::Stop(VoiceId voice) {
  if (!mixer_ || !mixer_->IsPlaying(voice)) return;
  mixer_->Stop(voice);
  Log(voice, false);
}

void AudioService::SetVolume(VoiceId voice, float volume) {
  if (mixer_) mixer_->SetVolume(voice, volume);
}
void AudioService::SetPitch(VoiceId voice, float pitch) {
  if (mixer_) mixer_->SetPitch(voice, pitch);
}
void AudioService::SetPan(VoiceId voice, float pan) {
  if (mixer_) mixer_->SetPan(voice, pan);
}
bool AudioService::IsPlaying(VoiceId voice) const { return mixer_ && mixer_->IsPlaying(voice); }

void AudioService::SetMasterVolume(float volume) {
  // The finite check is needed because clamp lets NaN through: 3 becomes 1, -1 becomes 0, and NaN
  // becomes 1.
  masterVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
  if (mixer_) mixer_->SetMaster(masterVolume_, muted_);
}

void AudioService::SetMuted(bool muted) {
  muted_ = muted;
  if (mixer_) mixer_->SetMaster(masterVolume_, muted_);
}

// For a start the caller must have stored the name in the slot already. A stop copies the name
// into the event before clearing it, which marks the slot as free.
void AudioService::Log(VoiceId voice, bool start) {
  std::string& name = voiceClips_[static_cast<std::size_t>(voice.slot)];
  events_.push_back({world_.time().frameCount, world_.time().unscaledTime, name, start});
  if (!start) name.clear();
}

void AudioService::Collect() {
  ended_.clear();
  mixer_->TakeEnded(ended_);
  for (VoiceId v : ended_) Log(v, false);
}

void AudioService::OnEndOfFrame() {
  if (!mixer_) return;
  if (output_ == AudioOutput::Recording) {
    // The fraction is carried over so that the recording keeps pace with world time. At 44100 Hz a
    // 0.016 s step wants 705.6 frames: 705 are mixed and 0.6 carried, then 706.2 gives 706.
    const double want = world_.time().unscaledDeltaTime * mixer_->sampleRate() + recordCarry_;
    const int frames = static_cast<int>(std::floor(want));
    recordCarry_ = want - frames;
    if (frames > 0) {
      block_.resize(2 * static_cast<std::size_t>(frames));
      mixer_->Mix(block_.data(), frames);
      recording_.insert(recording_.end(), block_.begin(), block_.end());
    }
  }
  // Comes after the mix, so a voice that ended in this block is logged with this frame's number.
  Collect();
}

}  // namespace engine
