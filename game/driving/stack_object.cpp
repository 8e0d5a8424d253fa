/*
 * Drives one cargo item through a trip out of the pool and back. Reset has to come first: it
 * stores the level root that SetFree moves the item to, and it subscribes to the game end. The
 * delayed call made by SetFree and the game-end event both finish in ReturnToPool, where
 * deactivating the item leads to OnDisable, which drops the timer and the subscription.
 */
#include "game/driving/stack_object.h"

#include "engine/core/random.h"
#include "engine/tween/tweens.h"
#include "game/driving/level_link.h"
#include "game/driving/stack_object_pool.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts::Driving {

using engine::Vector3;

void StackObject::DeclareFields(engine::TypeBuilder<StackObject>& t) {
  t.Field("ObjectType", &StackObject::ObjectType)
      .Field("Size", &StackObject::Size)
      .Field("_rb", &StackObject::_rb)
      .Field("_boxCollider", &StackObject::_boxCollider)
      .Field("_flipSides", &StackObject::_flipSides);
}

void StackObject::Reset(engine::Transform* levelTransform) {
  gameEnded_ = LevelLink::ConnectGameEnded(this, &StackObject::OnLevelComplete);
  _levelTransform = levelTransform;
  _isFree = false;
  if (engine::BoxCollider* c = _boxCollider.get()) c->SetEnabled(false);
  if (engine::Rigidbody* rb = _rb.get()) rb->SetKinematic(true);
  // Wipes the rotation left from an earlier tumble. The optional turn goes in steps of 90 degrees,
  // which keeps the edges parallel to the floor.
  transform().SetLocalRotation(engine::Quaternion::identity());
  if (_flipSides) transform().Rotate(Vector3::up(), 90.0f * static_cast<float>(engine::Random::Range(0, 4)));
}

void StackObject::SetFree(Vector3 velocity) {
  // A second call neither pushes the item again nor postpones its return.
  if (_isFree) return;
  _isFree = true;
  if (engine::BoxCollider* c = _boxCollider.get()) c->SetEnabled(true);
  transform().SetParent(_levelTransform.get(), true);
  if (engine::Rigidbody* rb = _rb.get()) rb->SetKinematic(false);
  engine::Handle<StackObject> self(this);
  float torque = def_.freeTorque;
  Vector3 push = velocity * def_.freeVelocityScale;
  // By the time this runs the item may be destroyed or back on board, so it is looked up through
  // the handle and its state checked again. A displacement of 0.01 becomes a push of 20 m/s.
  KelvoCoroutine::CoroutineController::DoAfterFixedUpdate(
      [self, torque, push] {
        StackObject* o = self.get();
        if (!o || !o->_isFree) return;
        engine::Rigidbody* rb = o->_rb.get();
        if (!rb || rb->isKinematic()) return;
        rb->AddTorque(engine::Random::insideUnitSphere() * torque);
        rb->AddForce(push, engine::ForceMode::VelocityChange);
      },
      nullptr, true);
  _returnPoolDelay.Kill();
  _returnPoolDelay = engine::Tweens(*this).DelayedCall(def_.returnPoolDelay, [self] {
    if (StackObject* o = self.get()) o->ReturnToPool();
  }, true);
}

// _isFree stays false and no return is scheduled, so the item remains until the game end or a
// later SetFree.
void StackObject::SetObjectToEndGame() {
  if (engine::BoxCollider* c = _boxCollider.get()) c->SetEnabled(true);
  if (engine::Rigidbody* rb = _rb.get()) rb->SetKinematic(false);
}

void StackObject::OnLevelComplete(bool) {
  _returnPoolDelay.Kill();
  ReturnToPool();
}

void StackObject::ReturnToPool() {
  if (StackObjectPool* pool = StackObjectPool::Instance()) {
    pool->ReturnStackObjectToPool(this);
  } else {
    gameObject().SetActive(false);
  }
}

void StackObject::OnDisable() {
  _returnPoolDelay.Kill();
  gameEnded_.Release();
}

void StackObject::OnDestroy() {
  _returnPoolDelay.Kill();
  gameEnded_.Release();
}

}  // namespace Game::Scripts::Driving
