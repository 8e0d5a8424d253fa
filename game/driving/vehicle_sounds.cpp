/*
 * Turns the state of the current vehicle into three looping voices and a one-shot crash, once per
 * frame. Update resolves the vehicle, stops the loops and leaves early while none should be heard,
 * and otherwise works out a volume and pitch for each loop. Hold receives those values and alone
 * decides whether a voice is started, adjusted or stopped. The level's completion signal,
 * connected from OnEnable to OnDisable, keeps the loops silent until another vehicle is looked up.
 */
#include "game/driving/vehicle_sounds.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/audio_service.h"
#include "engine/platform/input.h"
#include "game/driving/input_controller.h"
#include "game/driving/level_link.h"
#include "game/flow/level_behaviour.h"

namespace Game::Scripts::Driving {

void VehicleSounds::DeclareFields(engine::TypeBuilder<VehicleSounds>& t) {
  using S = VehicleSounds;
  t.Field("_engineClip", &S::_engineClip)
      .Field("_squealClip", &S::_squealClip)
      .Field("_brakeClip", &S::_brakeClip)
      .Field("_crashClip", &S::_crashClip)
      .Field("_engineVolume", &S::_engineVolume)
      .Field("_engineIdlePitch", &S::_engineIdlePitch)
      .Field("_engineTopPitch", &S::_engineTopPitch)
      .Field("_squealStart", &S::_squealStart)
      .Field("_squealVolume", &S::_squealVolume)
      .Field("_brakeVolume", &S::_brakeVolume)
      .Field("_brakeHold", &S::_brakeHold)
      .Field("_crashVolume", &S::_crashVolume);
}

VehicleAnimController* VehicleSounds::FindVehicle() {
  engine::Transform* level = LevelLink::FindLevel();
  return level ? level->gameObject().GetComponentInChildren<VehicleAnimController>(false) : nullptr;
}

void VehicleSounds::Hold(engine::VoiceId& voice, const std::string& clip, float volume, float pitch) {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  // Silence gives the voice up instead of looping it unheard; the next audible volume starts a new
  // one.
  if (volume <= 0.001f) {
    audio.Stop(voice);
    voice = {};
    return;
  }
  if (!audio.IsPlaying(voice)) {
    voice = audio.Play(clip, {.volume = volume, .pitch = pitch, .loop = true});
    return;
  }
  audio.SetVolume(voice, volume);
  audio.SetPitch(voice, pitch);
}

void VehicleSounds::StopLoops() {
  if (auto* audio = world().FindService<engine::AudioService>()) {
    audio->Stop(_hum);
    audio->Stop(_squeal);
    audio->Stop(_hiss);
  }
  _hum = _squeal = _hiss = {};
}

void VehicleSounds::Start() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  for (const std::string* clip : {&_engineClip, &_squealClip, &_brakeClip, &_crashClip}) audio.Clip(*clip);
}

void VehicleSounds::Update() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  VehicleAnimController* v = _vehicle.get();
  // A disabled vehicle counts as gone, so the lookup repeats each frame until an active one turns
  // up.
  if (!v || !v->isActiveAndEnabled()) {
    v = FindVehicle();
    _vehicle = engine::Handle<VehicleAnimController>(v);
    // A vehicle found already rolled over is recorded as such, so it makes no crash sound.
    _rolledOver = v && v->RolledOver();
    _levelOver = false;
  }
  if (!v || !v->IsStarted() || v->RolledOver() || _levelOver) {
    StopLoops();
    // Only the change to rolled over plays the crash; the line below records it, so the next frame
    // stays quiet.
    if (v && v->RolledOver() && !_rolledOver) audio.Play(_crashClip, {.volume = _crashVolume});
    _rolledOver = v && v->RolledOver();
    return;
  }
  engine::SplineFollower* follower = v->SplineController();
  const float speed = follower && follower->isActiveAndEnabled() ? std::fabs(follower->speed()) : 0.0f;
  // With the default settings, half the top speed gives share 0.5: volume 0.45 * 0.8 = 0.36 and
  // pitch 1.2.
  const float speedShare = v->_speedHighLimit > 0 ? std::clamp(speed / v->_speedHighLimit, 0.0f, 1.0f) : 0.0f;
  Hold(_hum, _engineClip, _engineVolume * (0.6f + 0.4f * speedShare),
       _engineIdlePitch + (_engineTopPitch - _engineIdlePitch) * speedShare);

  const float slide = v->_xMoveRange > 0 ? std::fabs(v->transform().localPosition().x) / v->_xMoveRange : 0.0f;
  // Rescales the slide so the squeal grows from zero at _squealStart: with 0.3, a slide of 0.65
  // gives 0.35 / 0.7 = 0.5.
  const float squeal = v->InEndSequence() ? 0.0f : std::clamp((slide - _squealStart) / (1.0f - _squealStart), 0.0f, 1.0f);
  Hold(_squeal, _squealClip, _squealVolume * squeal, 0.9f + 0.3f * squeal);

  const bool braking = InputController::IsPressed() || engine::Input::GetKey(engine::KeyCode::Space);
  // Refilled while braking, then run down in unscaled time: with a hold of 0.3 s, the hiss is at
  // half strength 0.15 s after release.
  _hissLeft = braking ? _brakeHold : std::max(0.0f, _hissLeft - engine::Time::unscaledDeltaTime());
  const float hiss = _brakeHold > 0 ? _hissLeft / _brakeHold : (braking ? 1.0f : 0.0f);
  // Below speed 10 the hiss fades with the truck, so holding the brake at standstill is silent.
  Hold(_hiss, _brakeClip, _brakeVolume * hiss * std::clamp(speed / 10.0f, 0.0f, 1.0f), 1.0f);
}

void VehicleSounds::OnEnable() {
  _completed = LevelBehaviour::Completed().Connect(this, [this](bool) {
    _levelOver = true;
    StopLoops();
  });
}

void VehicleSounds::OnDisable() {
  _completed.Release();
  StopLoops();
}

}  // namespace Game::Scripts::Driving
