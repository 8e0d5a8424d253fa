#pragma once
// The player's vehicle. A spline follower on the parent (the carrier) carries it along the road at
// the speed set here; everything else is local animation of this root relative to the carrier.
// Once per physics step it measures how fast the road turns under it and turns that into a
// sideways slide toward the outside of the curve, yaw, body lean, steering and wheel spin; it sets
// the speed from the slope and the brake, bends the cargo and rolls over when the slide reaches
// the edge of its range.
//
// States: waiting (until the first press, or the tap tutorial on player levels 1 and 2), running
// (the full step), rolled over (nothing; the level fails when the speed has run down). An end
// sequence sets InEndSequence: the step keeps running so slide, yaw and lean settle, but the
// vehicle no longer rolls over and the cargo no longer spills.

#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/game_object.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/trail_renderer.h"
#include "engine/spline/spline_follower.h"
#include "engine/tween/tween.h"
#include "game/driving/stack_controller.h"

namespace Game::Scripts::Driving {

class VehicleAnimController : public engine::Component {
 public:
  // ---- parts (designer-set)
  engine::Handle<engine::Transform> _body;
  std::vector<engine::Handle<engine::Transform>> _frontWheelDirectionParents;
  std::vector<engine::Handle<engine::Transform>> _wheels;
  engine::Handle<StackController> _stackController;
  engine::Handle<engine::GameObject> _brakesOnLights;
  engine::Handle<engine::GameObject> _brakesOffLights;
  std::vector<engine::Handle<engine::TrailRenderer>> _brakeTrails;
  engine::Handle<engine::GameObject> _leftSparks;
  engine::Handle<engine::GameObject> _rightSparks;

  // ---- tuning (designer-set; these are the defaults)
  float _xMoveRange = 3.8f;                  // largest sideways slide, local units
  float _overallAnimFactor = 480.0f;         // measured turn -> turn value
  float _roadSlipAnimFactor = 1.2f;          // turn value -> target slide
  float _vehicleDirectionAnimFactor = 1.0f;  // turn value -> root yaw, degrees
  float _bodyRollAnimFactor = 8.0f;          // turn value -> body lean, degrees
  float _frontWheelDirectionAnimFactor = 4000.0f;  // raw rotation change -> wheel steer, degrees
  float _wheelRollAnimFactor = 1.0f;         // speed -> wheel spin per step, degrees
  float _stackAnimFactor = 10.0f;            // cargo tilt factor
  float _brakePower = 20.0f;                 // target-speed loss per step while braking
  float _speedLowLimit = 30.0f;              // lowest target speed while not braking
  float _speedHighLimit = 100.0f;            // highest target speed
  bool _isCreativeRollDown = false;          // the alternative roll-over

  // Handler of InputController.Pressed: a press starts (or restarts) the follower.
  void StartGame(bool isPressed);
  // The default roll-over toward one side; also what an obstacle car calls.
  void RollAnim(bool isLeftSide);
  // The alternative roll-over: a quick flip, then the physics takes the body.
  void RollDownAnim(bool isLeftSide);
  // Brake lights on and trails emitting (true), or the reverse.
  void ToggleBrakeEffects(bool toggle);

  // An end sequence has taken the vehicle over: no roll-over, no spilling from now on.
  void SetInEndSequence(bool on) { _inEndSequence = on; }
  bool InEndSequence() const { return _inEndSequence; }
  bool RolledOver() const { return _rolledOver; }
  bool IsStarted() const { return _isStarted; }
  float TargetSpeed() const { return _targetSpeed; }
  float AngularVelocityY() const { return _angularVelocityY; }
  StackController* GetStackController() const { return _stackController.get(); }
  // The follower on the carrier.
  engine::SplineFollower* SplineController() const { return _follower.get(); }

  static void DeclareFields(engine::TypeBuilder<VehicleAnimController>& t);

 protected:
  void Start() override;
  void FixedUpdate() override;
  void OnDisable() override;

 private:
  void RunStart();
  void UpdateAngularVelocity();
  void AnimateRoadSlip();
  void AnimateVehicleDirection();
  void AnimateBodyRoll();
  void AnimateFrontWheelDirection();
  void AnimateWheelRoll();
  void UpdateSpeed();
  void RollCheck();
  // The start both roll-overs share; false when a roll-over already happened (or may not).
  bool BeginRollOver(bool isLeftSide, float& duration);
  float FollowerSpeed() const;
  void SetFollowerSpeed(float speed);

  bool _isStarted = false;
  bool _rolledOver = false;
  bool _inEndSequence = false;
  float _targetSpeed = 0;
  engine::Quaternion _currentRotation, _lastRotation, _angularVelocity;
  float _angularVelocityY = 0;
  engine::Vector3 _currentPos, _lastPos, _velocity;
  float _lastSpeed = 0, _speedDiff = 0;
  engine::Vector3 _vehicleRootLocalPos, _vehicleRootLocalRotation, _bodyCurrentLocalRotation, _frontWheelLocalRotation;
  float _rollOverLimit = 0;
  engine::Handle<engine::Transform> _parent;
  engine::Handle<engine::Rigidbody> _rb;
  engine::Handle<engine::SplineFollower> _follower;
  engine::Tween _brakeTutorialDelay;
  engine::EventToken _pressedToken = 0;
};

}  // namespace Game::Scripts::Driving
