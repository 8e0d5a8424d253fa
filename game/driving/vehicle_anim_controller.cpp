/*
 * Turns the carrier's motion along the road into the vehicle's slide, lean, steering and speed,
 * once per physics step. UpdateAngularVelocity measures first and leaves the turn in
 * _angularVelocity and _angularVelocityY; the Animate methods ease the transforms toward targets
 * computed from these, and RollCheck comes last, passing the slide to the cargo and deciding on a
 * roll-over. The step is idle until RunStart has been called. It stops again after BeginRollOver,
 * because from then on tweens move the root and slow the follower, and the end of that slowdown
 * fails the level.
 */
#include "game/driving/vehicle_anim_controller.h"

#include <cmath>

#include "engine/core/math.h"
#include "engine/platform/input.h"
#include "engine/tween/tweens.h"
#include "game/driving/input_controller.h"
#include "game/driving/level_link.h"
#include "game/ui/tutorial_controller.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts::Driving {

using engine::mathf::Clamp;
using engine::mathf::Lerp;
using engine::Quaternion;
using engine::Vector3;
using UI::Tutorials::TutorialController;
using UI::Tutorials::TutorialType;

void VehicleAnimController::DeclareFields(engine::TypeBuilder<VehicleAnimController>& t) {
  using V = VehicleAnimController;
  t.Field("_body", &V::_body)
      .Field("_frontWheelDirectionParents", &V::_frontWheelDirectionParents)
      .Field("_wheels", &V::_wheels)
      .Field("_stackController", &V::_stackController)
      .Field("_brakesOnLights", &V::_brakesOnLights)
      .Field("_brakesOffLights", &V::_brakesOffLights)
      .Field("_brakeTrails", &V::_brakeTrails)
      .Field("_leftSparks", &V::_leftSparks)
      .Field("_rightSparks", &V::_rightSparks)
      .Field("_xMoveRange", &V::_xMoveRange)
      .Field("_overallAnimFactor", &V::_overallAnimFactor)
      .Field("_roadSlipAnimFactor", &V::_roadSlipAnimFactor)
      .Field("_vehicleDirectionAnimFactor", &V::_vehicleDirectionAnimFactor)
      .Field("_bodyRollAnimFactor", &V::_bodyRollAnimFactor)
      .Field("_frontWheelDirectionAnimFactor", &V::_frontWheelDirectionAnimFactor)
      .Field("_wheelRollAnimFactor", &V::_wheelRollAnimFactor)
      .Field("_stackAnimFactor", &V::_stackAnimFactor)
      .Field("_brakePower", &V::_brakePower)
      .Field("_speedLowLimit", &V::_speedLowLimit)
      .Field("_speedHighLimit", &V::_speedHighLimit)
      .Field("_isCreativeRollDown", &V::_isCreativeRollDown);
}

// Without a follower on the parent the speed reads as zero and SetFollowerSpeed does nothing, so
// the step can run without one.
float VehicleAnimController::FollowerSpeed() const {
  engine::SplineFollower* f = _follower.get();
  return f ? f->speed() : 0.0f;
}

void VehicleAnimController::SetFollowerSpeed(float speed) {
  if (engine::SplineFollower* f = _follower.get()) f->SetSpeed(speed);
}

void VehicleAnimController::Start() {
  _rb = GetComponent<engine::Rigidbody>();
  _parent = transform().parent();
  if (engine::Transform* p = _parent.get()) _follower = p->gameObject().GetComponent<engine::SplineFollower>();
  if (engine::SplineFollower* f = _follower.get()) f->Stop();
  if (engine::Transform* p = _parent.get()) _lastRotation = p->rotation();
  _lastPos = transform().position();

  // The cargo's threshold follows the slide range: the default of 3.8 gives 3.7.
  _rollOverLimit = _xMoveRange - 0.1f;
  if (StackController* s = _stackController.get()) s->SetAnimValues(_stackAnimFactor, _xMoveRange, _rollOverLimit);

  if (engine::GameObject* o = _leftSparks.get()) o->SetActive(false);
  if (engine::GameObject* o = _rightSparks.get()) o->SetActive(false);
  if (InputController* input = InputController::Instance()) input->Toggle(true);

  // Here the tutorial's callback starts the run, and the method returns before it subscribes to
  // presses. If there is no tutorial controller, control falls through to the subscription, so the
  // vehicle can still be started.
  if (LevelLink::PlayerLevel() <= 2) {
    engine::Handle<VehicleAnimController> self(this);
    if (TutorialController* tutorials = TutorialController::Instance()) {
      tutorials->Play(
          TutorialType::Tap,
          [self] {
            VehicleAnimController* v = self.get();
            if (!v) return;
            // The delayed hint is kept in a member so OnDisable can cancel it before it appears.
            v->_brakeTutorialDelay = engine::Tweens(*v).DelayedCall(1.0f, [] {
              if (TutorialController* t = TutorialController::Instance())
                t->Play(TutorialType::Hold, nullptr, "Tap and Hold To Brake", 1.0f);
            }, true);
            v->RunStart();
          },
          "Tap To Start", 1.0f);
      return;
    }
  }
  _pressedToken = InputController::Pressed().Add(this, &VehicleAnimController::StartGame);
}

void VehicleAnimController::OnDisable() {
  _brakeTutorialDelay.Kill();
  InputController::Pressed().Remove(this, &VehicleAnimController::StartGame);
}

// The baseline is taken on the first start only. A later press just plays the follower again;
// resetting the baseline while driving would drop the motion since the last step from the next
// measurement.
void VehicleAnimController::RunStart() {
  if (!_isStarted) {
    // The carrier stood still while waiting; start measuring from where it stands now.
    if (engine::Transform* p = _parent.get()) _lastRotation = p->rotation();
    _lastPos = transform().position();
  }
  if (engine::SplineFollower* f = _follower.get()) f->Play();
  _isStarted = true;
}

void VehicleAnimController::StartGame(bool isPressed) {
  if (isPressed) RunStart();
}

// The order matters: the turn is measured before anything reads it, and the slide is moved before
// RollCheck tests it. UpdateSpeed comes after the measurement, so its new speed counts from the
// next step on.
void VehicleAnimController::FixedUpdate() {
  if (_rolledOver || !_isStarted) return;
  UpdateAngularVelocity();
  AnimateRoadSlip();
  AnimateVehicleDirection();
  AnimateBodyRoll();
  AnimateFrontWheelDirection();
  AnimateWheelRoll();
  UpdateSpeed();
  RollCheck();
}

void VehicleAnimController::UpdateAngularVelocity() {
  float dt = engine::Time::fixedDeltaTime();
  float speed = FollowerSpeed();
  if (engine::Transform* p = _parent.get()) _currentRotation = p->rotation();
  // This is the rotation from the current heading back to the last one, so its sign is opposite to
  // the turn; that sends the slide to the outside of the curve. For a pure yaw, y is the sine of
  // half the angle: a turn of 1 degree in one step gives about 0.0087.
  _angularVelocity = _currentRotation.Inverse() * _lastRotation;
  // q and -q are the same turn; read the short way so a heading past 180 degrees keeps its sign.
  if (_angularVelocity.w < 0)
    _angularVelocity = Quaternion(-_angularVelocity.x, -_angularVelocity.y, -_angularVelocity.z, -_angularVelocity.w);
  _lastRotation = _currentRotation;
  // With the default factor, a speed of 50 and a step of 0.02 s, that 1 degree becomes 480 x
  // 0.0087 x 50 x 0.02, about 4.2, negative for a positive yaw. The same bend therefore counts for
  // more at higher speed.
  _angularVelocityY = _overallAnimFactor * _angularVelocity.y * speed * dt;
  _currentPos = transform().position();
  _velocity = (_currentPos - _lastPos) * dt;
  // Smoothed, so a sudden change of speed reaches the cargo's tilt gradually rather than as a
  // jolt.
  _speedDiff = Lerp(_speedDiff, (speed - _lastSpeed) * dt, dt);
  _lastPos = _currentPos;
  _lastSpeed = speed;
}

void VehicleAnimController::AnimateRoadSlip() {
  float dt = engine::Time::fixedDeltaTime();
  Vector3 local = transform().localPosition();
  // A turn value of -4.2 gives a target of about -5; from the centre, one step of 0.02 s covers 2%
  // of the way, to about -0.1. The target may lie outside the range, so the clamp follows the
  // interpolation. On a straight road the target is zero and the vehicle drifts back to the
  // middle.
  float x = Clamp(Lerp(local.x, _angularVelocityY * _roadSlipAnimFactor, dt), -_xMoveRange, _xMoveRange);
  _vehicleRootLocalPos = Vector3(x, local.y, local.z);
  transform().SetLocalPosition(_vehicleRootLocalPos);
}

void VehicleAnimController::AnimateVehicleDirection() {
  float dt = engine::Time::fixedDeltaTime();
  Vector3 e = transform().localEulerAngles();
  // The minus sign yaws the nose into the curve while the slide goes outward. Pitch and roll are
  // passed through, so only the heading changes.
  _vehicleRootLocalRotation = Vector3(e.x, -(_angularVelocityY * _vehicleDirectionAnimFactor), e.z);
  transform().SetLocalRotation(Quaternion::Lerp(transform().localRotation(), Quaternion::Euler(_vehicleRootLocalRotation), dt));
}

void VehicleAnimController::AnimateBodyRoll() {
  engine::Transform* body = _body.get();
  if (!body) return;
  float dt = engine::Time::fixedDeltaTime();
  Vector3 e = body->localEulerAngles();
  // Leans about z with the sign opposite to the slide: a turn value of -4.2 aims for about +34
  // degrees.
  _bodyCurrentLocalRotation = Vector3(e.x, e.y, -(_angularVelocityY * _bodyRollAnimFactor));
  body->SetLocalRotation(Quaternion::Lerp(body->localRotation(), Quaternion::Euler(_bodyCurrentLocalRotation), dt));
}

void VehicleAnimController::AnimateFrontWheelDirection() {
  if (_frontWheelDirectionParents.empty()) return;
  engine::Transform* first = _frontWheelDirectionParents.front().get();
  if (!first) return;
  float dt = engine::Time::fixedDeltaTime();
  Vector3 e = first->localEulerAngles();
  // Uses the raw rotation change, so speed does not enter directly: 0.0087 x 4000 is about 35
  // degrees. The first pivot supplies the x and z angles for the target that all pivots share.
  _frontWheelLocalRotation = Vector3(e.x, -(_angularVelocity.y * _frontWheelDirectionAnimFactor), e.z);
  Quaternion target = Quaternion::Euler(_frontWheelLocalRotation);
  for (auto& pivot : _frontWheelDirectionParents)
    if (engine::Transform* t = pivot.get()) t->SetLocalRotation(Quaternion::Lerp(t->localRotation(), target, dt));
}

void VehicleAnimController::AnimateWheelRoll() {
  // Not scaled by the step time: at speed 50 and factor 1 a wheel turns 50 degrees in each physics
  // step.
  float degrees = FollowerSpeed() * _wheelRollAnimFactor;
  for (auto& wheel : _wheels)
    if (engine::Transform* t = wheel.get()) t->Rotate(Vector3::right(), degrees, engine::Space::Self);
}

void VehicleAnimController::UpdateSpeed() {
  bool braking = InputController::IsPressed() || engine::Input::GetKey(engine::KeyCode::Space);
  // Positive when the road points downhill: a descent raises the target, a climb lowers it.
  float p = 0;
  // This is a quaternion component, not an angle. For a pure pitch it is the sine of half the
  // slope, so a descent of 10 degrees adds about 0.087 to the target in each step.
  if (engine::Transform* parent = _parent.get()) p = parent->localRotation().x;
  if (braking) {
    // Braking may take the target down to zero; without the brake it is held at the low limit or
    // above. On level road the defaults bring it from 100 to 0 in five steps, and letting go lifts
    // it straight to 30.
    _targetSpeed = Clamp(_targetSpeed + p - _brakePower, 0.0f, _speedHighLimit);
  } else {
    _targetSpeed = Clamp(_targetSpeed + p, _speedLowLimit, _speedHighLimit);
  }
  ToggleBrakeEffects(braking);
  // The real speed closes only a fraction of the gap per step, 2% at 0.02 s, so the quick jumps of
  // the target come out as smooth braking and acceleration.
  SetFollowerSpeed(Lerp(FollowerSpeed(), _targetSpeed, engine::Time::fixedDeltaTime()));
}

void VehicleAnimController::RollCheck() {
  // The cargo is bent before the roll-over test, and also during an end sequence, when the last
  // argument turns spilling off.
  if (StackController* s = _stackController.get())
    s->AnimateStacks(transform().localPosition().x, _velocity, _speedDiff, !_inEndSequence);
  if (_inEndSequence) return;
  // With the default range this triggers at 3.6. It has to lie inside the clamp of
  // AnimateRoadSlip, or the slide could never reach it.
  if (std::fabs(_vehicleRootLocalPos.x) >= _xMoveRange - 0.2f) {
    bool isLeftSide = transform().localPosition().x < 0;
    if (_isCreativeRollDown) {
      RollDownAnim(isLeftSide);
    } else {
      RollAnim(isLeftSide);
    }
  }
}

void VehicleAnimController::ToggleBrakeEffects(bool toggle) {
  if (engine::GameObject* o = _brakesOnLights.get()) o->SetActive(toggle);
  if (engine::GameObject* o = _brakesOffLights.get()) o->SetActive(!toggle);
  for (auto& trail : _brakeTrails)
    if (engine::TrailRenderer* t = trail.get()) t->emitting = toggle;
}

bool VehicleAnimController::BeginRollOver(bool isLeftSide, float& duration) {
  // Lets only one roll-over through, even when an outside call to RollAnim and RollCheck ask for
  // it close together. On refusal `duration` is left as it was and the callers must not start
  // their tweens.
  if (_rolledOver || _inEndSequence) return false;
  if (InputController* input = InputController::Instance()) input->Toggle(false);
  // Only the trails are switched off. The brake lights keep their last state, since no further
  // step toggles them.
  for (auto& trail : _brakeTrails)
    if (engine::TrailRenderer* t = trail.get()) t->emitting = false;
  _rolledOver = true;
  Vector3 side = isLeftSide ? Vector3::left() : Vector3::right();
  // The items inherit the vehicle's motion plus a sideways share: at their default scale of 2000,
  // 0.004 adds 8 m/s toward the side of the fall.
  if (StackController* s = _stackController.get()) s->SetFreeAllStacks(_velocity + side * 0.004f);
  // Faster vehicles take longer to stop, but never less than a second: 90 gives 3 seconds, 20
  // gives 1.
  float d = FollowerSpeed() / 30.0f;
  duration = d > 1.0f ? d : 1.0f;

  engine::TweenManager& tweens = world().GetService<engine::TweenManager>();
  engine::Handle<engine::SplineFollower> follower = _follower;
  // Runs the follower's speed down to zero and reports the failure only when that is done, so the
  // roll-over plays out first. The link to this vehicle ties the tween to its lifetime, and the
  // lambdas check the follower's handle before each use.
  tweens
      .ToFloat(
          engine::Handle<engine::Object>(follower.get()), [follower] { return follower ? follower->speed() : 0.0f; },
          [follower](float v) {
            if (follower) follower->SetSpeed(v);
          },
          0.0f, duration)
      .SetEase(engine::Ease::OutSine)
      .SetLink(engine::Handle<engine::Object>(this))
      .OnComplete([] { LevelLink::Complete(false, 0); });
  // Takes out the body's own lean while the root rolls, so the two rotations do not add up at the
  // end.
  if (engine::Transform* body = _body.get()) engine::Tweens(*body).LocalRotate(Vector3::zero(), duration);
  return true;
}

// All tweens share the duration from BeginRollOver. With 3 seconds the lift ends after 0.75 s and
// the quarter roll after 1.5 s, while the slide to the edge takes the full time; the sparks wait
// until the vehicle lies on its side.
void VehicleAnimController::RollAnim(bool isLeftSide) {
  float d = 1;
  if (!BeginRollOver(isLeftSide, d)) return;
  engine::TweenFront root = engine::Tweens(*this);
  root.LocalMoveX(isLeftSide ? -_xMoveRange : _xMoveRange, d).SetEase(engine::Ease::OutCubic);
  root.LocalMoveY(1.2f, 0.25f * d).SetEase(engine::Ease::OutCubic);
  engine::Handle<engine::GameObject> sparks = isLeftSide ? _leftSparks : _rightSparks;
  root.LocalRotate(Vector3(0, 0, isLeftSide ? 90.0f : -90.0f), 0.5f * d, engine::RotateMode::Fast)
      .SetEase(engine::Ease::OutCubic)
      .OnComplete([sparks] {
        if (engine::GameObject* o = sparks.get()) o->SetActive(true);
      });
}

// The same moves squeezed into a tenth of the duration, 0.3 s for 3 seconds, and with a higher
// lift. The level still fails only after the full slowdown started by BeginRollOver.
void VehicleAnimController::RollDownAnim(bool isLeftSide) {
  float d = 1;
  if (!BeginRollOver(isLeftSide, d)) return;
  engine::TweenFront root = engine::Tweens(*this);
  root.LocalMoveX(isLeftSide ? -_xMoveRange : _xMoveRange, 0.1f * d).SetEase(engine::Ease::OutCubic);
  root.LocalMoveY(2.0f, 0.1f * d).SetEase(engine::Ease::Linear);
  engine::Handle<VehicleAnimController> self(this);
  root.LocalRotate(Vector3(0, 0, isLeftSide ? 90.0f : -90.0f), 0.1f * d, engine::RotateMode::Fast)
      .SetEase(engine::Ease::OutCubic)
      .OnComplete([self, isLeftSide] {
        VehicleAnimController* v = self.get();
        if (!v) return;
        engine::Handle<engine::Rigidbody> rb = v->_rb;
        // The body has to be dynamic before the pushes arrive, because a kinematic body does not
        // respond to forces.
        if (engine::Rigidbody* body = rb.get()) body->SetKinematic(false);
        Vector3 torque = Vector3(0, 0, isLeftSide ? 1.0f : -1.0f) * 1e14f;
        // FixedUpdate stopped measuring when the roll-over began, so this is still the motion from
        // just before it. The value is copied into the lambda, which then needs only the
        // rigidbody's handle.
        Vector3 push = v->_velocity * 1000.0f;
        KelvoCoroutine::CoroutineController::DoAfterFixedUpdate(
            [rb, torque] {
              if (engine::Rigidbody* body = rb.get()) body->AddTorque(torque, engine::ForceMode::Impulse);
            },
            nullptr, true);
        KelvoCoroutine::CoroutineController::DoAfterFixedUpdate(
            [rb, push] {
              if (engine::Rigidbody* body = rb.get()) body->AddForce(push, engine::ForceMode::Impulse);
            },
            nullptr, true);
      });
}

}  // namespace Game::Scripts::Driving
