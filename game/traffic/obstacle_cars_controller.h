#pragma once
// The scene's pool of obstacle cars. Idle cars are inactive roots under this object; a request
// when no idle car is at hand makes a fresh one, which joins the pool when it is returned.

#include <deque>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/content/template_ref.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts::Traffic {

class ObstacleCarsController : public KelvoUtils::SingletonBehaviour<ObstacleCarsController> {
 public:
  // ---- designer-set
  std::vector<engine::TemplateRef> _cars;  // car templates; a child of each root carries the car
  int _carCounts = 4;                      // idle copies of each template made at wake-up

  // A car set up on `spline` at `speed` m/s with sideways clamp `xRange`, its root active;
  // nullptr (logged) when no template can be built.
  ObstacleCarBehaviour* GetRandomCar(engine::Spline* spline, float speed, float xRange);
  // Deactivates the car's root and queues it. A car whose root is already inactive is idle (or
  // queued) already and is left alone, so the game end and the path end can both return it.
  void Return(ObstacleCarBehaviour* car);
  // Idle cars queued (destroyed ones included until they reach the head).
  std::size_t IdleCount() const { return _queue.size(); }
  // Cars this pool has built so far, queued or not.
  int CreatedCount() const { return _createdCount; }

  static void DeclareFields(engine::TypeBuilder<ObstacleCarsController>& t);

 protected:
  void OnAwake() override;

 private:
  ObstacleCarBehaviour* Create(const engine::TemplateRef& car);

  std::deque<engine::Handle<ObstacleCarBehaviour>> _queue;
  int _createdCount = 0;
};

}  // namespace Game::Scripts::Traffic
