/*
 * Works out where a shot should be from its targets and moves its own transform there, at once or
 * damped. UpdatePose gets the wanted position first, then the rotation as seen from the position
 * actually reached. The transform itself holds the damping state: each update starts from the pose
 * the last one left. OnEnable registers with the CameraBrain and asks for a jump on the next
 * update; OnDisable takes the camera out again.
 */
#include "engine/camera/virtual_camera.h"

#include <cmath>

#include "engine/camera/camera_brain.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

namespace {

// Rotation about world up that points forward along the target's heading.
Quaternion Heading(Quaternion rotation) {
  Vector3 f = rotation * Vector3::forward();
  f.y = 0;
  // A near-vertical forward has almost no horizontal part, so its direction would be mostly noise.
  if (f.sqrMagnitude() < 1e-8f) {
    // Looking straight up or down: the target's up (or down) tells where "ahead" is.
    Vector3 u = rotation * Vector3::up();
    // The factor -forward.y picks the sign: looking straight down it is +1 and up points ahead;
    // looking straight up it is -1 and up points backwards.
    f = Vector3{u.x, 0, u.z} * (rotation * Vector3::forward()).y * -1.0f;
    if (f.sqrMagnitude() < 1e-8f) return Quaternion::identity();
  }
  return Quaternion::LookRotation(f, Vector3::up());
}

// Share of the remaining gap closed over dt with time constant tau (exact for any frame rate).
float DampFactor(float dt, float tau) {
  if (tau <= 0.0f) return 1.0f;
  if (dt <= 0.0f) return 0.0f;
  // With dt equal to tau this is 1 - 1/e, about 0.63. Two half steps leave the same gap as one
  // whole step.
  return 1.0f - std::exp(-dt / tau);
}

}  // namespace

VirtualCamera::VirtualCamera(const VirtualCameraDef& def) : def_(def) {
  SetDamping(def.positionDamping, def.rotationDamping);
  SetFieldOfView(def.fieldOfView);
}

void VirtualCamera::SetFollow(Transform* target) { SetFollow(target ? &target->gameObject() : nullptr); }

void VirtualCamera::SetLookAt(Transform* target) { SetLookAt(target ? &target->gameObject() : nullptr); }

void VirtualCamera::SetDamping(float positionSeconds, float rotationSeconds) {
  def_.positionDamping = positionSeconds > 0.0f ? positionSeconds : 0.0f;
  def_.rotationDamping = rotationSeconds > 0.0f ? rotationSeconds : 0.0f;
}

bool VirtualCamera::isLive() const {
  CameraBrain* brain = world().FindService<CameraBrain>();
  return brain && brain->liveCamera() == this;
}

Vector3 VirtualCamera::DesiredPosition() const {
  GameObject* target = follow_.get();
  if (!target) return transform().position();
  const Transform& t = target->transform();
  switch (def_.followSpace) {
    case FollowSpace::kTargetHeading:
      return t.position() + Heading(t.rotation()) * def_.followOffset;
    case FollowSpace::kTargetLocal:
      return t.position() + t.rotation() * def_.followOffset;
    case FollowSpace::kWorld:
      break;
  }
  return t.position() + def_.followOffset;
}

Quaternion VirtualCamera::DesiredRotation(Vector3 from) const {
  GameObject* target = lookAt_.get();
  if (!target) return transform().rotation();
  Vector3 dir = target->transform().position() + def_.lookAtOffset - from;
  // Camera and aim point coincide, so there is no direction to face; keep the current rotation.
  if (dir.sqrMagnitude() < 1e-10f) return transform().rotation();
  return Quaternion::LookRotation(dir, Vector3::up());
}

void VirtualCamera::UpdatePose(float deltaTime) {
  Transform& t = transform();
  const bool snap = snap_;
  // Used up even when no target is set, so a target assigned after the first update is approached
  // with damping rather than jumped to.
  snap_ = false;
  Vector3 wanted = DesiredPosition();
  Vector3 position = snap ? wanted : Vector3::LerpUnclamped(t.position(), wanted, DampFactor(deltaTime, def_.positionDamping));
  // Aims from the damped position; aiming from the wanted one would put the target off centre
  // while the shot lags behind.
  Quaternion facing = DesiredRotation(position);
  Quaternion rotation = snap ? facing : Quaternion::Slerp(t.rotation(), facing, DampFactor(deltaTime, def_.rotationDamping));
  // Without a target the transform is not written, so other code may place the shot freely.
  if (follow_) t.SetPosition(position);
  if (lookAt_) t.SetRotation(rotation);
}

void VirtualCamera::OnEnable() {
  snap_ = true;
  enableSerial_ = world().GetService<CameraBrain>().Add(this);
}

void VirtualCamera::OnDisable() {
  if (CameraBrain* brain = world().FindService<CameraBrain>()) brain->Remove(this);
}

}  // namespace engine
