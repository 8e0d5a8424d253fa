#pragma once
// A sound on a scene object, set up in content: the clip's content path and how it plays. It plays
// through the world's AudioService (silent when that has no output), stops when its object is
// disabled or destroyed, and applies volume, pitch and pan changes to its voice at once.

#include <string>

#include "engine/audio/mixer.h"
#include "engine/content/component_registry.h"
#include "engine/core/component.h"

namespace engine {

class AudioSource : public Component {
 public:
  // ---- designer-set
  std::string _clip;        // content path, "Sounds/Click.wav"
  float _volume = 1.0f;     // 0 to 1
  float _pitch = 1.0f;      // playback rate
  float _pan = 0.0f;        // -1 left to 1 right
  bool _loop = false;
  bool _playOnAwake = false;

  // (Re)starts the clip on this source's voice.
  void Play();
  // Plays the clip once more on a voice of its own (overlapping this source's), `volumeScale`
  // times the source's volume.
  void PlayOneShot(float volumeScale = 1.0f);
  void Stop();
  // True while this source's own voice sounds.
  bool IsPlaying() const;
  void SetVolume(float volume);
  void SetPitch(float pitch);
  void SetPan(float pan);

  static void DeclareFields(TypeBuilder<AudioSource>& t);

 protected:
  void Awake() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  VoiceParams Params() const;
  VoiceId voice_;
};

// AudioSource, for content files.
void RegisterAudioComponents(ComponentRegistry& registry);

}  // namespace engine
