/*
 * Connects a scene object's content fields to one voice of the world's AudioService. The id in
 * voice_ is the only link to that sound: Play stores it, and the setters, IsPlaying and Stop hand
 * it back to the service. Starting a sound uses GetService, while the rest use FindService and do
 * nothing to the sound when it returns null.
 */
#include "engine/audio/audio_source.h"

#include "engine/audio/audio_service.h"

namespace engine {

void AudioSource::DeclareFields(TypeBuilder<AudioSource>& t) {
  // These defaults repeat the initial values in the class, so the two lists must change together.
  t.Field("_clip", &AudioSource::_clip, std::string())
      .Field("_volume", &AudioSource::_volume, 1.0f)
      .Field("_pitch", &AudioSource::_pitch, 1.0f)
      .Field("_pan", &AudioSource::_pan, 0.0f)
      .Field("_loop", &AudioSource::_loop, false)
      .Field("_playOnAwake", &AudioSource::_playOnAwake, false);
}

VoiceParams AudioSource::Params() const { return {_volume, _pitch, _pan, _loop}; }

void AudioSource::Awake() {
  AudioService& audio = world().GetService<AudioService>();
  // Read at load, not at the first play: a frame never waits on a file.
  if (audio.output() != AudioOutput::None && !_clip.empty()) audio.Clip(_clip);
  if (_playOnAwake) Play();
}

void AudioSource::Play() {
  AudioService& audio = world().GetService<AudioService>();
  // The old voice goes first: its id is overwritten below, and a loop could then no longer be
  // stopped.
  audio.Stop(voice_);
  voice_ = _clip.empty() ? VoiceId{} : audio.Play(_clip, Params());
}

void AudioSource::PlayOneShot(float volumeScale) {
  if (_clip.empty()) return;
  VoiceParams p = Params();
  p.volume *= volumeScale;
  // The id of this voice is not kept, so nothing here could end a loop.
  p.loop = false;
  world().GetService<AudioService>().Play(_clip, p);
}

void AudioSource::Stop() {
  if (AudioService* audio = world().FindService<AudioService>()) audio->Stop(voice_);
  voice_ = {};
}

bool AudioSource::IsPlaying() const {
  AudioService* audio = world().FindService<AudioService>();
  return audio && audio->IsPlaying(voice_);
}

void AudioSource::SetVolume(float volume) {
  _volume = volume;
  if (AudioService* audio = world().FindService<AudioService>()) audio->SetVolume(voice_, volume);
}

void AudioSource::SetPitch(float pitch) {
  _pitch = pitch;
  if (AudioService* audio = world().FindService<AudioService>()) audio->SetPitch(voice_, pitch);
}

void AudioSource::SetPan(float pan) {
  _pan = pan;
  if (AudioService* audio = world().FindService<AudioService>()) audio->SetPan(voice_, pan);
}

void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

void RegisterAudioComponents(ComponentRegistry& registry) { registry.Register<AudioSource>("AudioSource"); }

}  // namespace engine
