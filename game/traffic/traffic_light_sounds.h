#pragma once
// A beep when a traffic light of the level in play changes while the truck is near it, panned
// to the side the light stands on. One scene object serves every light of the level.

#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/traffic/traffic_light_controller.h"

namespace Game::Scripts::Traffic {

class TrafficLightSounds : public engine::Component {
 public:
  // ---- designer-set
  std::string _beepClip = "Sounds/Beep.wav";
  float _beepVolume = 0.5f;
  float _beepDistance = 45.0f;  // metres from the truck within which a change is heard

  static void DeclareFields(engine::TypeBuilder<TrafficLightSounds>& t);

 protected:
  void Start() override;
  void Update() override;

 private:
  struct Watched {
    engine::Handle<TrafficLightController> light;
    TrafficLightStatus status;
  };
  engine::Handle<engine::Transform> _level;
  engine::Handle<Driving::VehicleAnimController> _truck;
  std::vector<Watched> _lights;
};

}  // namespace Game::Scripts::Traffic
