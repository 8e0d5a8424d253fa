#pragma once
// A virtual camera: a camera pose worked out from follow and look-at targets.
//
// While enabled and active it places its own object every late update (the camera brain calls
// UpdatePose), so other code can read where the shot is from its transform. The enabled virtual
// camera with the highest priority drives the main camera; among equals the one enabled last wins.
//
// Follow: position = follow target + offset, the offset turned by the target's heading by
// default. A vehicle that rolls over turns its root 90 degrees about its forward axis; an offset
// in the target's full local space would swing the shot into the road, a world offset would not
// come round the curves. Look-at: rotation faces the look-at target (+ a world offset) with
// world up. Without a follow target the position stays as placed; without a look-at target the
// rotation stays as placed.

#include <cstdint>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"

namespace engine {

class GameObject;
class Transform;

// In which frame the follow offset is expressed.
enum class FollowSpace : std::uint8_t {
  kTargetHeading,  // the target's yaw only: behind stays behind, up stays world up
  kTargetLocal,    // the target's full rotation
  kWorld,          // world axes
};

struct VirtualCameraDef {
  int priority = 10;
  Vector3 followOffset = {0.0f, 5.0f, -10.0f};  // metres
  FollowSpace followSpace = FollowSpace::kTargetHeading;
  Vector3 lookAtOffset = {};     // metres, world axes, added to the look-at target's position
  float positionDamping = 0.0f;  // seconds to close ~63% of the gap; 0 = locked to the target
  float rotationDamping = 0.0f;  // the same for turning; 0 = locked
  float fieldOfView = 0.0f;      // vertical degrees given to the camera; 0 keeps the camera's own
};

class VirtualCamera : public Component {
 public:
  explicit VirtualCamera(const VirtualCameraDef& def = {});

  // Higher wins; changes take effect at the next late update.
  int priority() const { return def_.priority; }
  void SetPriority(int priority) { def_.priority = priority; }

  // Object whose position the shot follows, or nullptr (none, or it no longer exists).
  GameObject* follow() const { return follow_.get(); }
  void SetFollow(GameObject* target) { follow_ = Handle<GameObject>(target); }
  void SetFollow(Transform* target);
  // Object the shot looks at, or nullptr.
  GameObject* lookAt() const { return lookAt_.get(); }
  void SetLookAt(GameObject* target) { lookAt_ = Handle<GameObject>(target); }
  void SetLookAt(Transform* target);

  Vector3 followOffset() const { return def_.followOffset; }
  // Offset from the follow target in metres, in followSpace().
  void SetFollowOffset(Vector3 offset) { def_.followOffset = offset; }
  FollowSpace followSpace() const { return def_.followSpace; }
  void SetFollowSpace(FollowSpace space) { def_.followSpace = space; }
  Vector3 lookAtOffset() const { return def_.lookAtOffset; }
  // World offset in metres added to the look-at target's position.
  void SetLookAtOffset(Vector3 offset) { def_.lookAtOffset = offset; }
  // Damping time constants in seconds (negative counts as 0).
  void SetDamping(float positionSeconds, float rotationSeconds);
  float positionDamping() const { return def_.positionDamping; }
  float rotationDamping() const { return def_.rotationDamping; }
  // Field of view in degrees handed to the camera; 0 keeps the camera's.
  float fieldOfView() const { return def_.fieldOfView; }
  void SetFieldOfView(float degrees) { def_.fieldOfView = degrees > 0.0f ? degrees : 0.0f; }

  // True while this virtual camera drives the main camera.
  bool isLive() const;
  // Order of the latest enable among all virtual cameras of the world; larger is more recent.
  std::uint64_t enableSerial() const { return enableSerial_; }

  // Moves the own transform towards the pose the targets ask for; `deltaTime` in seconds.
  // The first update after an enable jumps there, so a shot never sweeps in from where it was
  // left last time.
  void UpdatePose(float deltaTime);
  // Where the targets put the shot now, without damping.
  Vector3 DesiredPosition() const;
  // Rotation facing the look-at target from `from`; the current rotation without a target.
  Quaternion DesiredRotation(Vector3 from) const;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  VirtualCameraDef def_;
  Handle<GameObject> follow_;
  Handle<GameObject> lookAt_;
  std::uint64_t enableSerial_ = 0;
  bool snap_ = true;
};

}  // namespace engine
