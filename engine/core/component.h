#pragma once
// Components: behaviour attached to a scene object.
//
// Lifecycle, as the world calls it:
//   Awake      once, when the object is first active in the hierarchy
//   OnEnable   each time the component becomes enabled and active in the hierarchy
//   Start      once, before the first FixedUpdate or Update it receives
//   FixedUpdate / Update / LateUpdate   per fixed step / per frame, only while active and enabled
//   OnDisable  each time it stops being enabled and active
//   OnDestroy  once, at the end of the frame in which it (or its object) was destroyed
// Only components that override Update, FixedUpdate or LateUpdate cost anything per frame.

#include <cstdint>
#include <string>

#include "engine/core/handle.h"
#include "engine/core/routine.h"

namespace engine {

class GameObject;
class Transform;
class World;
class Collider;

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  GameObject& gameObject() const { return *object_; }
  Transform& transform() const;
  World& world() const;

  bool enabled() const { return enabled_; }
  // Enables or disables this component; OnEnable / OnDisable run at once when its object is active.
  void SetEnabled(bool enabled);
  // Enabled, and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;
  // True once Destroy was called on it or its object (it still exists until the frame ends).
  bool destroying() const { return destroying_; }

  // Starts a routine hosted by this component: it runs to its first yield now and ends when the
  // component is destroyed or its object deactivated. Returns an empty handle (and logs) when the
  // object is inactive.
  RoutineHandle StartRoutine(Routine routine);
  // Stops one routine hosted here; it never runs again.
  void StopRoutine(const RoutineHandle& routine);
  // Stops every routine hosted here.
  void StopAllRoutines();

  // First component of type T on this object, or nullptr.
  template <class T>
  T* GetComponent() const;

  // The component type's name for messages (the dynamic type, demangled).
  std::string TypeName() const;

  // Trigger contact with `other`, delivered after the physics step in which the overlap began.
  virtual void OnTriggerEnter(Collider& other) { (void)other; }
  // The overlap with `other` ended.
  virtual void OnTriggerExit(Collider& other) { (void)other; }
  // The application was paused (true) or resumed (false).
  virtual void OnApplicationPause(bool paused) { (void)paused; }
  // The application window gained (true) or lost (false) focus.
  virtual void OnApplicationFocus(bool focused) { (void)focused; }
  // The application is about to quit.
  virtual void OnApplicationQuit() {}

 protected:
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The base versions mark the component as not needing that call, so the world skips it after.
  virtual void FixedUpdate() { wants_ &= ~kWantsFixedUpdate; }
  virtual void Update() { wants_ &= ~kWantsUpdate; }
  virtual void LateUpdate() { wants_ &= ~kWantsLateUpdate; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class World;
  friend class GameObject;
  static constexpr std::uint8_t kWantsUpdate = 1, kWantsFixedUpdate = 2, kWantsLateUpdate = 4;

  GameObject* object_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enabledCalled_ = false;  // OnEnable ran and OnDisable has not yet
  bool destroying_ = false;
  bool freed_ = false;
  std::uint8_t wants_ = kWantsUpdate | kWantsFixedUpdate | kWantsLateUpdate;
};

}  // namespace engine
