#pragma once
// The cross traffic of one crossing: waves of cars along the cross spline, a pause, the next
// wave. It drives the crossing's light so that it turns red as the wave's first car comes near
// and green once its last car has passed; a crash stops the traffic and sets the light blinking.
//
// Idle (initial delay) -> spawning (wave routine) -> waiting for the last car -> pausing ->
// spawning ...; a crash -> stopped for the rest of the level.

#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/spline/spline.h"
#include "engine/tween/tween.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/traffic/traffic_light_controller.h"

namespace Game::Scripts::Traffic {

class CarSpawnBehaviour : public engine::Component {
 public:
  // ---- designer-set
  engine::Handle<engine::Spline> _spline;
  engine::Handle<TrafficLightController> _trafficLightController;
  // x: first car's place (0..1) at which the light starts turning red; y: last car's place
  // after which it starts turning green.
  engine::Vector2 _trafficLightStartEnd{0.1f, 0.8f};
  float _speed = 10.0f;            // m/s of every car
  float _xRange = 1.5f;            // sideways clamp of the cars, metres
  float _startX = 0.0f;            // sideways offset of the cars, metres
  int _carCount = 3;               // cars per wave
  float _timeBetweenCars = 1.0f;   // seconds between two cars of a wave (game time)
  float _timeBetweenCycles = 3.0f; // seconds from a wave's end to the next wave (real time)
  float _initialDelay = 1.0f;      // seconds before the first wave (real time)

  // Handlers: the wave's last car reached its spline end; a car of the wave crashed; game end.
  void OnPathEnd();
  void OnCrash(ObstacleCarBehaviour* car);
  void OnLevelComplete(bool success);
  // Light control, run every frame in this order.
  void CheckPathStart();
  void CheckPathCompletion();

  // The cars of the current wave, in spawn order.
  const std::vector<engine::Handle<ObstacleCarBehaviour>>& SpawnedCars() const { return _spawnedCars; }

  static void DeclareFields(engine::TypeBuilder<CarSpawnBehaviour>& t);

 protected:
  void OnEnable() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;

 private:
  engine::Routine SpawnWave();
  void StartWave();
  void Unsubscribe(ObstacleCarBehaviour* car);

  engine::Handle<ObstacleCarBehaviour> _firstCar, _lastCar;
  std::vector<engine::Handle<ObstacleCarBehaviour>> _spawnedCars;
  engine::RoutineHandle _wave;
  bool _greenTransitionStarted = false, _redTransitionStarted = false;
  engine::Tween _startDelay, _spawnDelay;
  engine::ScopedConnection _gameEnded;
};

}  // namespace Game::Scripts::Traffic
