/*
 * Runs the cross traffic as a loop: a delayed call starts the wave routine, which takes cars from
 * the pool one by one, and the path end of the wave's last car schedules the next wave. Meanwhile
 * each frame compares the first and last cars' places on the spline with two thresholds to turn
 * the light. A crash or the game end breaks the loop by unsubscribing from the cars, so no path
 * end can start another wave.
 */
#include "game/traffic/car_spawn_behaviour.h"

#include "engine/tween/tweens.h"
#include "game/driving/level_link.h"
#include "game/driving/list_extensions.h"
#include "game/traffic/obstacle_cars_controller.h"

namespace Game::Scripts::Traffic {

void CarSpawnBehaviour::DeclareFields(engine::TypeBuilder<CarSpawnBehaviour>& t) {
  t.Field("_spline", &CarSpawnBehaviour::_spline)
      .Field("_trafficLightController", &CarSpawnBehaviour::_trafficLightController)
      .Field("_trafficLightStartEnd", &CarSpawnBehaviour::_trafficLightStartEnd)
      .Field("_speed", &CarSpawnBehaviour::_speed)
      .Field("_xRange", &CarSpawnBehaviour::_xRange)
      .Field("_startX", &CarSpawnBehaviour::_startX)
      .Field("_carCount", &CarSpawnBehaviour::_carCount)
      .Range(0, 100)
      .Field("_timeBetweenCars", &CarSpawnBehaviour::_timeBetweenCars)
      .Field("_timeBetweenCycles", &CarSpawnBehaviour::_timeBetweenCycles)
      .Field("_initialDelay", &CarSpawnBehaviour::_initialDelay);
}

void CarSpawnBehaviour::OnEnable() {
  _gameEnded = Driving::LevelLink::ConnectGameEnded(this, &CarSpawnBehaviour::OnLevelComplete);
}

void CarSpawnBehaviour::OnDisable() {
  _gameEnded.Release();
  _startDelay.Kill();
  _spawnDelay.Kill();
}

void CarSpawnBehaviour::Start() {
  if (TrafficLightController* light = _trafficLightController.get()) light->ChangeStatus(TrafficLightStatus::Green);
  engine::Handle<CarSpawnBehaviour> self(this);
  // The lambda holds a handle rather than `this`, so a call that outlives the component finds
  // nothing and does nothing.
  _startDelay = engine::Tweens(*this).DelayedCall(_initialDelay, [self] {
    if (CarSpawnBehaviour* s = self.get()) s->StartWave();
  }, true);
}

void CarSpawnBehaviour::Update() {
  CheckPathStart();
  CheckPathCompletion();
}

void CarSpawnBehaviour::StartWave() { _wave = StartRoutine(SpawnWave()); }

engine::Routine CarSpawnBehaviour::SpawnWave() {
  // Rearms both light transitions, which run at most once per wave.
  _greenTransitionStarted = false;
  _redTransitionStarted = false;
  for (int i = 0; i < _carCount; ++i) {
    // The wait comes before every car but the first, so three cars take two waits.
    if (i > 0) co_yield engine::WaitForSeconds{_timeBetweenCars};
    ObstacleCarsController* pool = ObstacleCarsController::Instance();
    ObstacleCarBehaviour* car = pool ? pool->GetRandomCar(_spline.get(), _speed, _xRange) : nullptr;
    if (!car) continue;  // logged by the pool
    _lastCar = engine::Handle<ObstacleCarBehaviour>(car);
    // Stays on the wave's first car until OnPathEnd empties it, while _lastCar moves on with each
    // spawn.
    if (!_firstCar) _firstCar = _lastCar;
    engine::Vector3 p = car->transform().localPosition();
    // An offset beyond the range lands on its edge: 4 with a range of 1.5 gives 1.5.
    p.x = engine::mathf::Clamp(_startX, -_xRange, _xRange);
    car->transform().SetLocalPosition(p);
    _spawnedCars.push_back(_lastCar);
    car->Crashed().Add(this, &CarSpawnBehaviour::OnCrash);
  }
  // Only the final car ends the wave, so this waits until the loop is over; earlier cars reach
  // their end without starting the pause.
  if (ObstacleCarBehaviour* last = _lastCar.get()) last->PathEnded().Add(this, &CarSpawnBehaviour::OnPathEnd);
}

void CarSpawnBehaviour::CheckPathStart() {
  ObstacleCarBehaviour* first = _firstCar.get();
  // With a threshold of 0.1 on a 60 m spline, red starts once the first car is past 6 m.
  if (_redTransitionStarted || !first || first->RelativePosition() <= _trafficLightStartEnd.x) return;
  _redTransitionStarted = true;
  if (TrafficLightController* light = _trafficLightController.get()) light->StartTransitionToRed();
}

void CarSpawnBehaviour::CheckPathCompletion() {
  ObstacleCarBehaviour* last = _lastCar.get();
  if (_greenTransitionStarted || !last || last->RelativePosition() <= _trafficLightStartEnd.y) return;
  _greenTransitionStarted = true;
  if (TrafficLightController* light = _trafficLightController.get()) light->StartTransitionToGreen();
}

void CarSpawnBehaviour::Unsubscribe(ObstacleCarBehaviour* car) {
  if (!car) return;
  car->PathEnded().Remove(this, &CarSpawnBehaviour::OnPathEnd);
  car->Crashed().Remove(this, &CarSpawnBehaviour::OnCrash);
}

void CarSpawnBehaviour::OnPathEnd() {
  _firstCar = {};
  _lastCar = {};
  // Pooled cars are reused, so a handler left on one would still fire after it leaves this wave.
  for (auto& car : _spawnedCars) Unsubscribe(car.get());
  _spawnedCars.clear();
  engine::Handle<CarSpawnBehaviour> self(this);
  _spawnDelay = engine::Tweens(*this).DelayedCall(_timeBetweenCycles, [self] {
    if (CarSpawnBehaviour* s = self.get()) s->StartWave();
  }, true);
}

void CarSpawnBehaviour::OnCrash(ObstacleCarBehaviour* car) {
  StopAllRoutines();
  // The blink is the light's last state in this level: no wave sequence may start after it.
  _redTransitionStarted = _greenTransitionStarted = true;
  if (TrafficLightController* light = _trafficLightController.get()) light->BlinkAllLights();
  // Cars from the crashed one back stop; those ahead drive on and return themselves to the pool.
  // With four cars and a crash at index 2, cars 2 and 3 stop. A car not in the list stops none.
  int n = Helpers::ListExtensions::IndexOf(_spawnedCars, engine::Handle<ObstacleCarBehaviour>(car));
  if (n < 0) n = static_cast<int>(_spawnedCars.size());
  for (std::size_t i = 0; i < _spawnedCars.size(); ++i) {
    ObstacleCarBehaviour* c = _spawnedCars[i].get();
    Unsubscribe(c);
    if (c && static_cast<int>(i) >= n) c->Stop();
  }
}

void CarSpawnBehaviour::OnLevelComplete(bool) {
  StopRoutine(_wave);
  ObstacleCarsController* pool = ObstacleCarsController::Instance();
  for (auto& handle : _spawnedCars) {
    ObstacleCarBehaviour* car = handle.get();
    if (!car) continue;
    Unsubscribe(car);
    car->Stop();
    // The cars also return themselves at game end; whichever call comes second finds the root
    // inactive and changes nothing.
    if (pool) pool->Return(car);
  }
  _spawnedCars.clear();
  _firstCar = {};
  _lastCar = {};
  _spawnDelay.Kill();
}

}  // namespace Game::Scripts::Traffic
