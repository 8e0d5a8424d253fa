#pragma once
// Colliders: the shapes the physics world simulates.
//
// A collider whose object (or one of its parents) carries an enabled Rigidbody is part of that
// body's shape; every other collider is static level geometry that moves only when its transform
// is moved. A trigger collider never pushes anything: it reports overlaps through
// Component::OnTriggerEnter / OnTriggerExit, delivered after the physics step that found them, to
// every component of both objects, provided one of the two has a rigid body.
// Sizes and centres are in the object's local units; the object's scale is read when the shape is
// built (on enable and on every change of size, centre or trigger flag).

#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class PhysicsWorld;
class Rigidbody;

namespace physics_detail {
struct ColliderState;
}

// Base of every collider; handlers receive one as "what they touched".
class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  // True when this collider only reports overlaps and never pushes.
  bool isTrigger() const { return isTrigger_; }
  // Makes this collider a trigger (true) or solid (false); takes effect at the next physics step.
  void SetTrigger(bool trigger);
  // The enabled Rigidbody on this object or its nearest parent that has one, or nullptr.
  Rigidbody* attachedRigidbody() const;
  // True while this collider takes part in the simulation (enabled and active in the hierarchy).
  bool inSimulation() const { return physics_ != nullptr; }

  // Box centre in local units (metres before scale).
  virtual Vector3 shapeCenter() const = 0;
  // Full box size in local units.
  virtual Vector3 shapeSize() const = 0;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  // Tells the physics world that the shape changed; subclasses call it from their setters.
  void MarkShapeChanged();

 private:
  friend class PhysicsWorld;
  bool isTrigger_ = false;
  bool shapeChanged_ = true;
  PhysicsWorld* physics_ = nullptr;  // set while registered
  Rigidbody* owner_ = nullptr;       // resolved by the physics world
  std::uint64_t serial_ = 0;         // registration order, for a stable delivery order
  std::unique_ptr<physics_detail::ColliderState> state_;  // own Bullet object (triggers, static)
};

// Defaults for a box collider; change one field and keep the rest.
struct BoxColliderDef {
  Vector3 size = Vector3::one();  // full size, local units
  Vector3 center{};               // local units
  bool isTrigger = false;
};

// An oriented box aligned with its object's axes.
class BoxCollider : public Collider {
 public:
  explicit BoxCollider(const BoxColliderDef& def = {});

  // Full size in local units.
  Vector3 size() const { return size_; }
  void SetSize(Vector3 size);
  // Centre in local units.
  Vector3 center() const { return center_; }
  void SetCenter(Vector3 center);

  Vector3 shapeCenter() const override { return center_; }
  Vector3 shapeSize() const override { return size_; }

 private:
  Vector3 size_;
  Vector3 center_;
};

}  // namespace engine
