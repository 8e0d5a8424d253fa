/*
 * Adds the traffic light's status enum and the traffic components to the registry under string
 * names, one call per type. The strings are literals separate from the C++ identifiers, so
 * renaming a class leaves its registered name unchanged.
 */
#include "game/traffic/traffic_components.h"

#include "game/traffic/car_spawn_behaviour.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/traffic/obstacle_cars_controller.h"
#include "game/traffic/traffic_light_controller.h"
#include "game/traffic/traffic_light_sounds.h"

namespace Game::Scripts::Traffic {

void RegisterTrafficComponents(engine::ComponentRegistry& r) {
  // A value added to TrafficLightStatus needs its own pair here to get a registered name.
  r.Enum<TrafficLightStatus>("TrafficLightStatus", {{"Red", TrafficLightStatus::Red},
                                                    {"Yellow", TrafficLightStatus::Yellow},
                                                    {"Green", TrafficLightStatus::Green}});
  r.Register<TrafficLightController>("TrafficLightController");
  r.Register<TrafficLightSounds>("TrafficLightSounds");
  r.Register<ObstacleCarBehaviour>("ObstacleCarBehaviour");
  r.Register<CarSpawnBehaviour>("CarSpawnBehaviour");
  r.Register<ObstacleCarsController>("ObstacleCarsController");
}

}  // namespace Game::Scripts::Traffic
