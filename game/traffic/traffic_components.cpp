#include "game/traffic/traffic_components.h"

#include "game/traffic/traffic_light_controller.h"

namespace Game::Scripts::Traffic {

void RegisterTrafficComponents(engine::ComponentRegistry& r) {
  r.Enum<TrafficLightStatus>("TrafficLightStatus", {{"Red", TrafficLightStatus::Red},
                                                    {"Yellow", TrafficLightStatus::Yellow},
                                                    {"Green", TrafficLightStatus::Green}});
  r.Register<TrafficLightController>("TrafficLightController");
}

}  // namespace Game::Scripts::Traffic
