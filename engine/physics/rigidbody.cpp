/*
 * Forwards the component's settings, velocities and pushes to a Bullet body that it owns. Settings
 * are kept in def_, while velocities live only in the Bullet body, so they can be read and set
 * even outside the simulation. Enabling registers with the world's PhysicsWorld, and disabling or
 * destruction unregisters; physics_ is set in between and gates the calls that need a running
 * simulation.
 */
#include "engine/physics/rigidbody.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_world.h"

namespace engine {

using physics_detail::FromBt;
using physics_detail::ToBt;

namespace physics_detail {
// Both the user pointer and the tag hold addresses inside this object, so it must stay where it
// was built; a copied or moved state would leave them pointing at the old one.
BodyState::BodyState() : body(btRigidBody::btRigidBodyConstructionInfo(1, nullptr, &emptyShape)) {
  body.setUserPointer(&tag);
  tag.kind = Tag::Kind::Body;
  tag.body = this;
}
}  // namespace physics_detail

Rigidbody::Rigidbody(const RigidbodyDef& def) : def_(def), state_(std::make_unique<physics_detail::BodyState>()) {
  // Impulses divide by the mass, and Bullet treats zero mass as static, so the mass is kept above
  // zero.
  def_.mass = std::max(def_.mass, 1e-7f);
}

Rigidbody::~Rigidbody() {
  // Unregistering comes first, while state_ still holds the body the simulation refers to.
  if (physics_) physics_->RemoveBody(*this);
}

void Rigidbody::OnEnable() {
  if (!physics_) world().GetService<PhysicsWorld>().AddBody(*this);
}

void Rigidbody::OnDisable() {
  if (physics_) physics_->RemoveBody(*this);
}

void Rigidbody::SetKinematic(bool kinematic) {
  if (kinematic == def_.isKinematic) return;
  def_.isKinematic = kinematic;
  state_->body.setLinearVelocity(btVector3(0, 0, 0));
  state_->body.setAngularVelocity(btVector3(0, 0, 0));
  // Reconfigure applies the flag from def_, so def_ has to be updated before this call.
  if (physics_) physics_->Reconfigure(*this);
}

void Rigidbody::SetMass(float kilograms) {
  def_.mass = std::max(kilograms, 1e-7f);
  if (physics_) physics_->Reconfigure(*this);
}

void Rigidbody::SetUseGravity(bool use) {
  def_.useGravity = use;
  if (physics_) physics_->ApplyGravityTo(*this);
}

void Rigidbody::SetDrag(float drag) {
  def_.drag = drag;
  // Bullet takes both dampings in one call, so the angular one is passed again unchanged. Only
  // Bullet's copy is clamped: after SetDrag(2) the body is damped at 1, yet drag() returns 2.
  state_->body.setDamping(mathf::Clamp01(def_.drag), mathf::Clamp01(def_.angularDrag));
}

void Rigidbody::SetAngularDrag(float drag) {
  def_.angularDrag = drag;
  state_->body.setDamping(mathf::Clamp01(def_.drag), mathf::Clamp01(def_.angularDrag));
}

void Rigidbody::SetMaxAngularVelocity(float radiansPerSecond) { def_.maxAngularVelocity = std::max(0.0f, radiansPerSecond); }

Vector3 Rigidbody::velocity() const { return FromBt(state_->body.getLinearVelocity()); }

void Rigidbody::SetVelocity(Vector3 v) {
  state_->body.setLinearVelocity(ToBt(v));
  // A sleeping body isn't moved by Bullet, so without waking it the new velocity would have no
  // effect.
  if (!def_.isKinematic) state_->body.activate(true);
}

Vector3 Rigidbody::angularVelocity() const { return FromBt(state_->body.getAngularVelocity()); }

namespace {
// Scales the spin down to the cap and keeps its axis: (0, 10, 0) with a cap of 7 becomes (0, 7,
// 0). The division can't meet a zero length, since a zero spin never exceeds the cap.
void CapSpin(btRigidBody& b, float cap) {
  cap = std::max(0.0f, cap);
  btVector3 w = b.getAngularVelocity();
  if (w.length2() > cap * cap) b.setAngularVelocity(w * (cap / w.length()));
}
}  // namespace

void Rigidbody::SetAngularVelocity(Vector3 w) {
  state_->body.setAngularVelocity(ToBt(w));
  CapSpin(state_->body, def_.maxAngularVelocity);
  if (!def_.isKinematic) state_->body.activate(true);
}

void Rigidbody::AddForce(Vector3 force, ForceMode mode) {
  // A push on an unregistered body is dropped, not stored for later.
  if (!physics_ || def_.isKinematic) return;
  btRigidBody& b = state_->body;
  btVector3 f = ToBt(force);
  switch (mode) {
    case ForceMode::Force:
      b.applyCentralForce(f);
      break;
    case ForceMode::Acceleration:
      // Bullet divides forces by the mass, so multiplying here cancels it: 3 m/s² on 4 kg is
      // applied as 12 N.
      b.applyCentralForce(f * def_.mass);
      break;
    case ForceMode::Impulse:
      b.setLinearVelocity(b.getLinearVelocity() + f / def_.mass);
      break;
    case ForceMode::VelocityChange:
      b.setLinearVelocity(b.getLinearVelocity() + f);
      break;
  }
  b.activate(true);
}

void Rigidbody::AddTorque(Vector3 torque, ForceMode mode) {
  if (!physics_ || def_.isKinematic) return;
  btRigidBody& b = state_->body;
  btVector3 t = ToBt(torque);
  // Brings the world-space inverse inertia up to date with the current rotation before the Impulse
  // case reads it.
  b.updateInertiaTensor();
  switch (mode) {
    case ForceMode::Force:
      b.applyTorque(t);
      break;
    case ForceMode::Acceleration: {
      // torque = R * I_local * R^T * a, with I_local the inverse of the stored inverse diagonal
      const btMatrix3x3& r = b.getWorldTransform().getBasis();
      btVector3 inv = b.getInvInertiaDiagLocal();
      btVector3 local = r.transpose() * t;
      // A zero inverse means the axis can't turn, so it gets no torque instead of a division by
      // zero. An inverse of 0.5 and 3 rad/s² give a torque of 6.
      auto scale = [](btScalar a, btScalar i) { return i != 0 ? a / i : btScalar(0); };
      btVector3 tl(scale(local.x(), inv.x()), scale(local.y(), inv.y()), scale(local.z(), inv.z()));
      b.applyTorque(r * tl);
      break;
    }
    case ForceMode::Impulse:
      b.setAngularVelocity(b.getAngularVelocity() + b.getInvInertiaTensorWorld() * t);
      CapSpin(b, def_.maxAngularVelocity);
      break;
    case ForceMode::VelocityChange:
      b.setAngularVelocity(b.getAngularVelocity() + t);
      CapSpin(b, def_.maxAngularVelocity);
      break;
  }
  b.activate(true);
}

bool Rigidbody::IsSleeping() const {
  return !def_.isKinematic && state_->inBullet && !state_->body.isActive();
}

void Rigidbody::Sleep() {
  if (def_.isKinematic) return;
  // Clearing the velocities makes a later wake-up start from rest instead of resuming the old
  // motion.
  state_->body.setLinearVelocity(btVector3(0, 0, 0));
  state_->body.setAngularVelocity(btVector3(0, 0, 0));
  state_->body.setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
  if (!def_.isKinematic) state_->body.activate(true);
}

}  // namespace engine
