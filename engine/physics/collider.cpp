/*
 * Ties a collider's lifetime and setters to the physics world. Enabling registers it with the
 * world; disabling or destroying it takes it out again. A setter that really changes a value
 * stores it and marks the world dirty, so the Bullet shape is rebuilt by the next step and not
 * here.
 */
#include "engine/physics/collider.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace engine {

Collider::Collider() = default;

Collider::~Collider() {
  if (physics_) physics_->RemoveCollider(*this);
}

void Collider::SetTrigger(bool trigger) {
  if (trigger == isTrigger_) return;
  isTrigger_ = trigger;
  MarkShapeChanged();
}

Rigidbody* Collider::attachedRigidbody() const {
  // The walk starts at the collider's own object, so a body there wins over one on a parent.
  for (const Transform* t = &transform(); t; t = t->parent())
    for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
      if (rb->inSimulation()) return rb;
  return nullptr;
}

void Collider::OnEnable() {
  if (!physics_) world().GetService<PhysicsWorld>().AddCollider(*this);
}

void Collider::OnDisable() {
  if (physics_) physics_->RemoveCollider(*this);
}

void Collider::MarkShapeChanged() {
  shapeChanged_ = true;
  if (physics_) physics_->MarkDirty();
}

BoxCollider::BoxCollider(const BoxColliderDef& def) : size_(def.size), center_(def.center) {
  SetTrigger(def.isTrigger);
}

void BoxCollider::SetSize(Vector3 size) {
  if (size == size_) return;
  size_ = size;
  MarkShapeChanged();
}

void BoxCollider::SetCenter(Vector3 center) {
  if (center == center_) return;
  center_ = center;
  MarkShapeChanged();
}

}  // namespace engine
