#pragma once
// The short way to tween from a component:
//
//   Tweens(gameObject()).LocalMove({0, 2, 0}, 0.4f).SetEase(Ease::OutBack);
//   Tweens(*_needle).LocalRotate({0, 0, 90}, 1.0f).SetLoops(-1, LoopType::Yoyo);
//   Tweens(*this).Kill();
//
// Each call goes to the object's world's TweenManager with the object as target, so everything the
// manager promises holds (timing, ending quietly with the target, KillTweensOf). The front is a
// temporary: keep the returned Tween, not the front.

#include <vector>

#include "engine/core/game_object.h"
#include "engine/tween/tween.h"

namespace engine {

class TweenFront {
 public:
  explicit TweenFront(GameObject& target) : manager_(target.world().GetService<TweenManager>()), target_(target) {}

  // World or local position, metres; seconds.
  Tween Move(Vector3 end, float duration) { return manager_.Move(target_, end, duration); }
  Tween LocalMove(Vector3 end, float duration) { return manager_.LocalMove(target_, end, duration); }
  // One axis of the world or local position; the others stay free.
  Tween MoveX(float end, float duration) { return manager_.MoveX(target_, end, duration); }
  Tween MoveY(float end, float duration) { return manager_.MoveY(target_, end, duration); }
  Tween MoveZ(float end, float duration) { return manager_.MoveZ(target_, end, duration); }
  Tween LocalMoveX(float end, float duration) { return manager_.LocalMoveX(target_, end, duration); }
  Tween LocalMoveY(float end, float duration) { return manager_.LocalMoveY(target_, end, duration); }
  Tween LocalMoveZ(float end, float duration) { return manager_.LocalMoveZ(target_, end, duration); }
  // World or local Euler angles in degrees (or by them, for the *AxisAdd modes).
  Tween Rotate(Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast) {
    return manager_.Rotate(target_, endEuler, duration, mode);
  }
  Tween LocalRotate(Vector3 endEuler, float duration, RotateMode mode = RotateMode::Fast) {
    return manager_.LocalRotate(target_, endEuler, duration, mode);
  }
  // Turns by degrees, adding to whatever else rotates the object.
  Tween BlendableRotateBy(Vector3 byEuler, float duration) { return manager_.BlendableRotateBy(target_, byEuler, duration); }
  Tween BlendableLocalRotateBy(Vector3 byEuler, float duration) {
    return manager_.BlendableLocalRotateBy(target_, byEuler, duration);
  }
  // Local scale, per axis or uniform.
  Tween Scale(Vector3 end, float duration) { return manager_.Scale(target_, end, duration); }
  Tween Scale(float end, float duration) { return manager_.Scale(target_, end, duration); }
  // Arcs of jumpPower metres above the straight line, numJumps of them.
  Tween Jump(Vector3 end, float jumpPower, int numJumps, float duration) {
    return manager_.Jump(target_, end, jumpPower, numJumps, duration);
  }
  Tween LocalJump(Vector3 end, float jumpPower, int numJumps, float duration) {
    return manager_.LocalJump(target_, end, jumpPower, numJumps, duration);
  }
  // Through world points at an even speed.
  Tween Path(const std::vector<Vector3>& points, float duration) { return manager_.Path(target_, points, duration); }
  // Runs cb after seconds; it never runs once the object is gone, and Kill ends it too.
  Tween DelayedCall(float seconds, TweenCallback cb, bool ignoreTimeScale = false) {
    return manager_.DelayedCall(seconds, std::move(cb), ignoreTimeScale)
        .SetLink(Handle<Object>(&target_))
        .SetId(static_cast<const Object*>(&target_));
  }
  // Kills the object's tweens (completing them when asked); returns how many.
  int Kill(bool complete = false) { return manager_.KillTweensOf(static_cast<const Object*>(&target_), complete); }
  // The manager behind the front, for sequences and getter/setter tweens.
  TweenManager& manager() const { return manager_; }

 private:
  TweenManager& manager_;
  GameObject& target_;
};

// The tweens of an object, a component's object or a transform's object.
inline TweenFront Tweens(GameObject& object) { return TweenFront(object); }
inline TweenFront Tweens(Component& component) { return TweenFront(component.gameObject()); }
inline TweenFront Tweens(Transform& transform) { return TweenFront(transform.gameObject()); }

}  // namespace engine
