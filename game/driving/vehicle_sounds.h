#pragma once
// The truck's sounds, from one scene object that follows whichever vehicle the level in play
// has: the engine hum, pitched by the speed; the tyre squeal, rising with the slide; the brake
// hiss while braking; and a crash at the roll-over (a car that hits the truck rolls it over).
// Loops start when the vehicle starts and stop when it is gone, rolled over or its level has ended.

#include <string>

#include "engine/audio/mixer.h"
#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "game/driving/vehicle_anim_controller.h"

namespace Game::Scripts::Driving {

class VehicleSounds : public engine::Component {
 public:
  // ---- designer-set (content paths of the clips, and levels of 0 to 1)
  std::string _engineClip = "Sounds/EngineHum.wav";
  std::string _squealClip = "Sounds/TyreSqueal.wav";
  std::string _brakeClip = "Sounds/BrakeHiss.wav";
  std::string _crashClip = "Sounds/Crash.wav";
  float _engineVolume = 0.45f;
  float _engineIdlePitch = 0.7f;   // pitch at standstill
  float _engineTopPitch = 1.7f;    // pitch at the vehicle's highest speed
  float _squealStart = 0.3f;       // slide, as a share of the vehicle's range, where the squeal begins
  float _squealVolume = 0.55f;     // at the edge of the range
  float _brakeVolume = 0.35f;
  float _brakeHold = 0.3f;         // seconds the hiss lasts after the brake is let go (taps blend into one)
  float _crashVolume = 0.9f;

  // The vehicle of the level in play, or nullptr (looked up again once it is gone).
  static VehicleAnimController* FindVehicle();

  static void DeclareFields(engine::TypeBuilder<VehicleSounds>& t);

 protected:
  void Start() override;
  void Update() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  // Starts `voice` looping if it is not playing, then sets its level and pitch; stops it at level 0.
  void Hold(engine::VoiceId& voice, const std::string& clip, float volume, float pitch);
  void StopLoops();

  engine::Handle<VehicleAnimController> _vehicle;
  engine::VoiceId _hum, _squeal, _hiss;
  bool _rolledOver = false;
  bool _levelOver = false;  // the level of this vehicle has reported its end: nothing more to hear
  engine::ScopedConnection _completed;
  float _hissLeft = 0;  // seconds of hiss still owed by the last press
};

}  // namespace Game::Scripts::Driving
