#include "game/traffic/obstacle_car_behaviour.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/physics/collider.h"
#include "engine/tween/tweens.h"
#include "game/driving/level_link.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/traffic/obstacle_cars_controller.h"

namespace Game::Scripts::Traffic {

using engine::Vector3;

void ObstacleCarBehaviour::DeclareFields(engine::TypeBuilder<ObstacleCarBehaviour>& t) {
  t.Field("_splineController", &ObstacleCarBehaviour::_splineController);
}

engine::GameObject& ObstacleCarBehaviour::Root() const {
  engine::Transform* parent = transform().parent();
  return parent ? parent->gameObject() : gameObject();
}

void ObstacleCarBehaviour::OnEnable() {
  if (engine::SplineFollower* f = _splineController.get())
    _endReached = f->onEndReached.Connect(this, &ObstacleCarBehaviour::OnPathEnd);
  _gameEnded = Driving::LevelLink::ConnectGameEnded(this, &ObstacleCarBehaviour::OnGameEnded);
}

void ObstacleCarBehaviour::OnDisable() {
  _endReached.Release();
  _gameEnded.Release();
}

void ObstacleCarBehaviour::Setup(engine::Spline* spline, float speed, float xRange) {
  // A pooled car may still be finishing the bounce of an earlier crash.
  engine::Tweens(*this).Kill();
  transform().SetLocalRotation(engine::Quaternion::identity());
  Root().transform().SetLocalRotation(engine::Quaternion::identity());
  _crashed = false;
  _xRange = xRange;
  if (engine::SplineFollower* f = _splineController.get()) {
    // A crash disables the follower, so a reused car needs it enabled again before Play.
    f->SetEnabled(true);
    f->SetSpline(spline);
    f->SetSpeed(speed);
    f->Play();
  }
}

void ObstacleCarBehaviour::Move() {
  if (engine::SplineFollower* f = _splineController.get()) f->Play();
}

void ObstacleCarBehaviour::Stop() {
  if (engine::SplineFollower* f = _splineController.get()) f->Pause();
}

float ObstacleCarBehaviour::RelativePosition() const {
  engine::SplineFollower* f = _splineController.get();
  // Without a follower the car counts as standing at the start, so it does not pass a positive
  // light threshold.
  return f ? f->relativePosition() : 0.0f;
}

// Picks an axis by the quarter the heading falls in and scales it to half a turn: 90 gives (0, 0,
// 180), 180 gives (-180, 0, 0), and 0 or 350 gives (180, 0, 0). The comparisons are strict, so
// exactly 45, 135, 225 or 315 matches no branch and the result is zero.
Vector3 ObstacleCarBehaviour::GetCrashRotation() const {
  // A heading set to 45 degrees reads back some millionths off it: compare in thousandths, so
  // the boundary headings stay boundaries.
  float y = std::round(transform().eulerAngles().y * 1000.0f) / 1000.0f;
  Vector3 axis;
  if (y > 45 && y < 135) axis = Vector3::forward();
  else if (y > 135 && y < 225) axis = Vector3::left();
  else if (y > 225 && y < 315) axis = Vector3::back();
  else if (y > 315 || y < 45) axis = Vector3::right();
  return axis * 180.0f;
}

void ObstacleCarBehaviour::OnTriggerEnter(engine::Collider& other) {
  if (_crashed) return;
  auto* vehicle = other.gameObject().GetComponentInParent<Driving::VehicleAnimController>();
  if (!vehicle) return;

  if (engine::SplineFollower* f = _splineController.get()) {
    f->Pause();
    f->SetEnabled(false);
  }
  _crashed = true;
  engine::Handle<ObstacleCarBehaviour> self(this);
  engine::Handle<Driving::VehicleAnimController> vehicleHandle(vehicle);
  _crashed_.Raise(this);
  if (!self.get()) return;

  Vector3 dir = vehicleHandle ? (vehicleHandle->transform().position() - transform().position()).normalized()
                              : transform().forward();
  // A crash always rolls the vehicle the default way; a vehicle already on its side is left.
  if (Driving::VehicleAnimController* v = vehicleHandle.get()) v->RollAnim(dir.x < 0);

  // The bounce moves the body under the car's root, so the direction is taken into the root's
  // frame: taken as it stands, a car crossing the road at a right angle slid sideways and stayed in
  // the truck, and one heading the other way jumped through it.
  if (engine::Transform* root = transform().parent()) dir = root->InverseTransformDirection(dir);
  Vector3 local = transform().localPosition();
  Vector3 target = local - dir * 10.0f;
  target.y = local.y + 1.5f;
  target.x = engine::mathf::Clamp(target.x, -_xRange, _xRange);
  engine::TweenFront tweens = engine::Tweens(*this);
  tweens.LocalJump(target, 3.0f, 1, 0.75f).SetEase(engine::Ease::Linear).OnComplete([self, dir] {
    ObstacleCarBehaviour* car = self.get();
    if (!car) return;
    Vector3 end = car->transform().localPosition() - dir * 3.0f;
    end.x = engine::mathf::Clamp(end.x, -car->_xRange, car->_xRange);
    engine::Tweens(*car).LocalMove(end, 1.0f);
  });
  tweens.BlendableLocalRotateBy(GetCrashRotation(), 0.75f);
}

void ObstacleCarBehaviour::OnPathEnd() {
  engine::Handle<ObstacleCarBehaviour> self(this);
  // Raised before the return, so listeners can drop their handlers while the car is not yet queued
  // for reuse.
  _pathEnded.Raise();
  if (!self.get()) return;
  if (ObstacleCarsController* pool = ObstacleCarsController::Instance()) pool->Return(this);
}

void ObstacleCarBehaviour::OnGameEnded(bool) {
  transform().SetRotation(engine::Quaternion::identity());
  if (ObstacleCarsController* pool = ObstacleCarsController::Instance()) pool->Return(this);
}

}  // namespace Game::Scripts::Traffic
