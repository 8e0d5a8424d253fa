#pragma once
// A car of the cross traffic. This component sits on the car's body; its parent is the car's
// root (the instance of a car template), which carries the spline follower and is what the pool
// activates and deactivates. The body's local x is the car's sideways offset on the cross road.
//
// Driving -> end of path (PathEnded, back to the pool) or -> crashed on touching the player's
// vehicle (Crashed; bounces away and stays there, follower off, until the game end returns it).

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/spline/spline_follower.h"
#include "engine/tween/tween.h"

namespace Game::Scripts::Traffic {

class ObstacleCarBehaviour : public engine::Component {
 public:
  // ---- designer-set
  engine::Handle<engine::SplineFollower> _splineController;

  // Raised when the car reaches the end of its spline.
  engine::EventSink<> PathEnded() { return _pathEnded.Sink(); }
  // Raised with the car itself at its first contact with the player's vehicle.
  engine::EventSink<ObstacleCarBehaviour*> Crashed() { return _crashed_.Sink(); }

  // Straightens the car and starts it along `spline` at `speed` m/s; `xRange` clamps its
  // sideways offset (metres) in a crash.
  void Setup(engine::Spline* spline, float speed, float xRange);
  // Resumes the follower.
  void Move();
  // Pauses the follower where it is.
  void Stop();
  // Place along its spline: 0 at the start, 1 at the end.
  float RelativePosition() const;
  // Euler angles (degrees) the car turns by in a crash, chosen from its heading: a car driving
  // sideways across the player's road tips over its own axis, one along it rolls.
  engine::Vector3 GetCrashRotation() const;
  bool IsCrashed() const { return _crashed; }
  float XRange() const { return _xRange; }
  // The car's root (its parent object, or its own object without one).
  engine::GameObject& Root() const;

  void OnTriggerEnter(engine::Collider& other) override;

  static void DeclareFields(engine::TypeBuilder<ObstacleCarBehaviour>& t);

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnPathEnd();
  void OnGameEnded(bool success);

  engine::Event<> _pathEnded;
  engine::Event<ObstacleCarBehaviour*> _crashed_;
  bool _crashed = false;
  float _xRange = 0;
  engine::ScopedConnection _endReached, _gameEnded;
};

}  // namespace Game::Scripts::Traffic
