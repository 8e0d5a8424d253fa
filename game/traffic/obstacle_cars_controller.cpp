/*
 * Keeps idle cars in a first-in, first-out queue, filled in shuffled order at wake-up and refilled
 * by Return. An inactive root is what marks a car as idle, so the root's state and the queue must
 * change together.
 */
#include "game/traffic/obstacle_cars_controller.h"

#include "engine/core/log.h"
#include "game/driving/list_extensions.h"

namespace Game::Scripts::Traffic {

namespace LE = Helpers::ListExtensions;

void ObstacleCarsController::DeclareFields(engine::TypeBuilder<ObstacleCarsController>& t) {
  t.Field("_cars", &ObstacleCarsController::_cars).Field("_carCounts", &ObstacleCarsController::_carCounts).Range(0, 100);
}

ObstacleCarBehaviour* ObstacleCarsController::Create(const engine::TemplateRef& car) {
  engine::GameObject* root = car.Instantiate(&transform());
  if (!root) return nullptr;  // the template's error is already logged
  auto* behaviour = root->GetComponentInChildren<ObstacleCarBehaviour>(true);
  if (!behaviour) {
    engine::log::Error("ObstacleCarsController: car template " + car.path() + " has no ObstacleCarBehaviour");
    // Without the behaviour the instance can't be pooled, so it is removed rather than left in the
    // scene.
    world().Destroy(root);
    return nullptr;
  }
  ++_createdCount;
  return behaviour;
}

void ObstacleCarsController::OnAwake() {
  _queue.clear();
  std::vector<engine::Handle<ObstacleCarBehaviour>> cars;
  for (const engine::TemplateRef& t : _cars)
    for (int i = 0; i < _carCounts; ++i)
      if (ObstacleCarBehaviour* car = Create(t)) {
        car->Root().SetActive(false);
        cars.emplace_back(car);
      }
  // Cars are built template by template, so unshuffled they would come out in runs of one kind.
  LE::Shuffle(cars);
  _queue.assign(cars.begin(), cars.end());
}

ObstacleCarBehaviour* ObstacleCarsController::GetRandomCar(engine::Spline* spline, float speed, float xRange) {
  // Only the head is examined; if it is destroyed or active, a fresh car is built even when idle
  // ones wait behind it.
  bool headUsable = !_queue.empty() && _queue.front().get() && !_queue.front()->Root().activeSelf();
  if (!headUsable) {
    if (!_queue.empty() && !_queue.front().get()) _queue.pop_front();  // gone for good
    if (_cars.empty()) {
      engine::log::Error("ObstacleCarsController: no car templates");
      return nullptr;
    }
    ObstacleCarBehaviour* car = Create(LE::GetRandomElement(_cars));
    // A fresh car isn't queued here; it enters the queue on its first Return.
    if (car) car->Setup(spline, speed, xRange);
    return car;
  }
  ObstacleCarBehaviour* car = _queue.front().get();
  _queue.pop_front();
  // Setup comes before activation, so the car appears already straightened and on its new spline.
  car->Setup(spline, speed, xRange);
  car->Root().SetActive(true);
  return car;
}

void ObstacleCarsController::Return(ObstacleCarBehaviour* car) {
  if (!car) return;
  engine::GameObject& root = car->Root();
  if (!root.activeSelf()) return;  // already idle: queuing it twice would hand it out twice
  root.SetActive(false);
  _queue.emplace_back(car);
}

}  // namespace Game::Scripts::Traffic
