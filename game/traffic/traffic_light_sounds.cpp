/*
 * Polls the lights of the current level and beeps when a light's status differs from the one last
 * seen. The watch list is rebuilt when the level changes, and the truck is looked up only if there
 * are lights to watch. The yellow phase of a transition gives no beep, because the controller
 * changes its status only at the end.
 */
#include "game/traffic/traffic_light_sounds.h"

#include <algorithm>

#include "engine/audio/audio_service.h"
#include "game/driving/level_link.h"
#include "game/driving/vehicle_sounds.h"

namespace Game::Scripts::Traffic {

void TrafficLightSounds::DeclareFields(engine::TypeBuilder<TrafficLightSounds>& t) {
  t.Field("_beepClip", &TrafficLightSounds::_beepClip)
      .Field("_beepVolume", &TrafficLightSounds::_beepVolume)
      .Field("_beepDistance", &TrafficLightSounds::_beepDistance);
}

void TrafficLightSounds::Start() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() != engine::AudioOutput::None) audio.Clip(_beepClip);
}

void TrafficLightSounds::Update() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  engine::Transform* level = Driving::LevelLink::FindLevel();
  if (level != _level.get()) {
    // A new level: its lights, with the state they start in (no beep for that).
    _level = engine::Handle<engine::Transform>(level);
    _lights.clear();
    if (level)
      for (TrafficLightController* l : level->gameObject().GetComponentsInChildren<TrafficLightController>(true))
        _lights.push_back({engine::Handle<TrafficLightController>(l), l->CurrentStatus()});
  }
  if (_lights.empty()) return;
  Driving::VehicleAnimController* truck = _truck.get();
  if (!truck || !truck->isActiveAndEnabled()) {
    truck = Driving::VehicleSounds::FindVehicle();
    _truck = engine::Handle<Driving::VehicleAnimController>(truck);
  }
  for (Watched& w : _lights) {
    TrafficLightController* light = w.light.get();
    if (!light || light->CurrentStatus() == w.status) continue;
    // Stored before the truck and distance checks, so a change out of earshot is dropped instead
    // of beeping once the truck comes closer.
    w.status = light->CurrentStatus();
    if (!truck || truck->RolledOver()) continue;
    const engine::Transform& t = truck->transform();
    const engine::Vector3 to = light->transform().position() - t.position();
    if (to.magnitude() > _beepDistance) continue;
    // The sine-like side value is 1 for a light straight to the right, 0 ahead and -1 to the left.
    // A level light 30 degrees right of ahead gives 0.5 and a pan of 0.3.
    const float side = engine::Vector3::Dot(to.normalized(), t.right());
    audio.Play(_beepClip, {.volume = _beepVolume, .pan = std::clamp(side * 0.6f, -0.6f, 0.6f)});
  }
}

}  // namespace Game::Scripts::Traffic
