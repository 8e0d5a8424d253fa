/*
 * Mirrors colliders and rigid bodies into a Bullet world, steps it, and turns penetrating contacts
 * into trigger callbacks. Registration and shape changes just set dirty_; Resolve later rebuilds
 * the Bullet objects in one pass. A step resolves, copies transforms into Bullet, simulates,
 * copies dynamic poses back, then compares the overlaps with those of the previous step and
 * delivers exits before enters. A Tag behind each Bullet object's user pointer leads back to its
 * collider or body. Callbacks run user code that may destroy anything, so queued events hold
 * handles and are checked again before each call.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/rigidbody.h"

namespace engine {

using physics_detail::BodyState;
using physics_detail::ChildShape;
using physics_detail::ColliderState;
using physics_detail::FromBt;
using physics_detail::Pose;
using physics_detail::ReadPose;
using physics_detail::Tag;
using physics_detail::ToBt;

namespace {

// Which Bullet objects may touch at all. Solid pairs need a dynamic side; a pair with a trigger
// needs a rigid body on either side and a collider to report on both.
bool MayPair(const Tag& a, const Tag& b) {
  if (!a.solid || !b.solid) return false;
  // Parts of one body ignore each other, so a trigger on a car does not report the car's own
  // boxes. The null test matters: two static colliders both have no owner and must not count as
  // the same body.
  if (a.owner && a.owner == b.owner) return false;
  if (!a.trigger && !b.trigger) return a.dynamic || b.dynamic;
  // Level boxes have no Collider to hand to a callback, so a trigger cannot report them.
  if (a.kind == Tag::Kind::Level || b.kind == Tag::Kind::Level) return false;
  return a.hasRigidbody || b.hasRigidbody;
}

// User index of trigger objects, so the contact scan can pass over other pairs cheaply.
constexpr int kTriggerIndex = 1;

// With this callback set, Bullet asks it instead of comparing filter groups and masks. The answer
// is taken when a pair forms, so an object whose Tag changes has to be removed and added again for
// the new rule to apply.
struct PairFilter : btOverlapFilterCallback {
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    const auto* a = static_cast<const Tag*>(o0->getUserPointer());
    const auto* b = static_cast<const Tag*>(o1->getUserPointer());
    return a && b && MayPair(*a, *b);
  }
};

// Box half extents in metres: local size times the object's scale, never degenerate.
btVector3 HalfExtents(const Collider& c) {
  Vector3 s = Vector3::Scale(c.shapeSize(), c.transform().lossyScale());
  // The absolute value lets a mirrored scale work: size 2 at scale -1.5 gives a half extent of
  // 1.5. A size or scale of 0 gives 0.0001 instead of a flat box.
  auto h = [](float v) { return std::max(std::fabs(v) * 0.5f, 1e-4f); };
  return {h(s.x), h(s.y), h(s.z)};
}

// The collider's box pose in world space.
Pose ColliderPose(const Collider& c) {
  const Transform& t = c.transform();
  Vector3 centre = c.shapeCenter();
  // A centred box on a root object already has its world pose in the local values, so the
  // transform maths can be skipped.
  if (!t.parent() && centre == Vector3::zero()) return {t.localPosition(), t.localRotation()};
  return {t.TransformPoint(centre), t.rotation()};
}

// The collider's box pose relative to a body whose object has the given world pose.
Pose RelativePose(const Pose& body, const Collider& c) {
  Pose world = ColliderPose(c);
  Quaternion inv = body.rotation.Inverse();
  // For an unrotated body at x = 5 and a collider at x = 4 this gives x = -1. Step compares the
  // result exactly with the stored pose to see whether a child has moved.
  return {inv * (world.position - body.position), (inv * world.rotation).normalized()};
}

struct Overlap {
  std::uint64_t ka = 0, kb = 0;  // registration serials, ka < kb
  // Raw pointers are safe here: a collider leaving the simulation drops its overlaps at once.
  Collider* pa = nullptr;
  Collider* pb = nullptr;
  // Ordering by serials makes delivery follow registration, and the binary searches in Step depend
  // on it. Pointers are left out of the comparison because a serial is not used twice.
  bool operator<(const Overlap& o) const { return ka != o.ka ? ka < o.ka : kb < o.kb; }
  bool SameAs(const Overlap& o) const { return ka == o.ka && kb == o.kb; }
  bool operator==(const Overlap& o) const { return SameAs(o); }
};

// Bullet keeps the addresses of the object, its shape and its tag, so each box is held by
// unique_ptr and does not move when its group's vector grows.
struct LevelBox {
  Tag tag;
  std::unique_ptr<btBoxShape> shape;
  btCollisionObject object;
};

}  // namespace

// dynamics holds pointers to the four Bullet members declared above it. Keep that order: members
// are destroyed in reverse, so the world goes before the parts it uses.
struct PhysicsWorld::Impl {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld dynamics{&dispatcher, &broadphase, &solver, &config};
  PairFilter filter;

  std::vector<Rigidbody*> bodies;
  std::vector<Collider*> colliders;
  // Rebuilt by every resolve, so the per-step loops touch only what they need.
  struct BodyEntry {
    Rigidbody* rb;
    BodyState* s;
    Transform* t;
  };
  std::vector<BodyEntry> bodyEntries;
  std::vector<Collider*> ownershipWatch;  // colliders not on their body's own object
  std::vector<Collider*> recordColliders; // colliders with a Bullet object of their own
  std::unordered_map<const GameObject*, Rigidbody*> bodyByObject;
  std::vector<Overlap> overlaps;  // sorted
  std::vector<Overlap> scratch;   // the next step's overlaps, kept to reuse its storage
  // Number of trigger objects now in Bullet. Each place that adds or removes one must adjust it,
  // since Step skips the contact scan when it is 0 and no old overlaps remain.
  std::size_t triggerRecords = 0;
  std::uint64_t nextSerial = 1;
  std::map<StaticGeometryId, std::vector<std::unique_ptr<LevelBox>>> level;
  StaticGeometryId nextLevelId = 1;

  Impl() { dynamics.getPairCache()->setOverlapFilterCallback(&filter); }
  ~Impl() {
    // level is declared after dynamics and is therefore freed first, so its objects have to leave
    // the Bullet world here.
    for (auto& [id, boxes] : level)
      for (auto& b : boxes) dynamics.removeCollisionObject(&b->object);
  }

  // The enabled body on this object or its nearest parent that has one.
  Rigidbody* FindOwner(const Collider& c) const {
    if (bodyByObject.empty()) return nullptr;
    for (const Transform* t = &c.transform(); t; t = t->parent()) {
      auto it = bodyByObject.find(&t->gameObject());
      if (it != bodyByObject.end()) return it->second;
    }
    return nullptr;
  }

  // The collider behind one side of a contact; index is the compound child, when there is one.
  static Collider* ColliderOf(const Tag& tag, int index) {
    switch (tag.kind) {
      case Tag::Kind::Collider:
        return tag.collider;
      case Tag::Kind::Body: {
        const BodyState& s = *tag.body;
        // A lone centred box is used without a compound, so the index carries no child number and
        // the first entry is the answer.
        if (!s.compound) return s.children.empty() ? nullptr : s.children[0].collider;
        if (index < 0 || static_cast<std::size_t>(index) >= s.children.size()) return nullptr;
        return s.children[static_cast<std::size_t>(index)].collider;
      }
      case Tag::Kind::Level:
        return nullptr;
    }
    return nullptr;
  }
};

// ---------------------------------------------------------------- set-up

PhysicsWorld::PhysicsWorld(World& world, const PhysicsWorldDef& def)
    : world_(world), gravity_(def.gravity), impl_(std::make_unique<Impl>()) {
  impl_->dynamics.setGravity(ToBt(gravity_));
  // The callback captures this, so the destructor must remove it by its token before the object
  // goes away.
  stepToken_ = world_.onPhysicsStep.Add([this](float dt) { Step(dt); });
}

PhysicsWorld::~PhysicsWorld() {
  world_.onPhysicsStep.Remove(stepToken_);
  // The world tears its objects down before its services, so these lists are normally empty.
  for (Rigidbody* rb : impl_->bodies) {
    if (rb->state_->inBullet) impl_->dynamics.removeRigidBody(&rb->state_->body);
    rb->state_->inBullet = false;
    rb->physics_ = nullptr;
  }
  for (Collider* c : impl_->colliders) {
    if (c->state_ && c->state_->inBullet) impl_->dynamics.removeCollisionObject(&c->state_->object);
    if (c->state_) c->state_->inBullet = false;
    // With physics_ cleared, a collider that outlives this world will not call back into it from
    // its own destructor.
    c->physics_ = nullptr;
    c->owner_ = nullptr;
  }
}

void PhysicsWorld::SetGravity(Vector3 g) {
  gravity_ = g;
  impl_->dynamics.setGravity(ToBt(g));
  for (Rigidbody* rb : impl_->bodies) ApplyGravityTo(*rb);
}

void PhysicsWorld::ApplyGravityTo(Rigidbody& rb) {
  btRigidBody& b = rb.state_->body;
  // Without this flag Bullet would overwrite the body's gravity with the world's when the body is
  // added, and useGravity = false would be lost.
  b.setFlags(b.getFlags() | BT_DISABLE_WORLD_GRAVITY);
  b.setGravity(rb.def_.useGravity && !rb.def_.isKinematic ? ToBt(gravity_) : btVector3(0, 0, 0));
}

std::size_t PhysicsWorld::bodyCount() const { return impl_->bodies.size(); }
std::size_t PhysicsWorld::colliderCount() const { return impl_->colliders.size(); }
std::size_t PhysicsWorld::overlapCount() const { return impl_->overlaps.size(); }

// ---------------------------------------------------------------- registration

void PhysicsWorld::AddBody(Rigidbody& rb) {
  // One body per object: the map keeps the first. A second one returns before physics_ is set, so
  // it does not join the simulation.
  if (!impl_->bodyByObject.emplace(&rb.gameObject(), &rb).second) {
    log::Warning("'" + rb.gameObject().name() + "' already has a Rigidbody; the second one is ignored");
    return;
  }
  impl_->bodies.push_back(&rb);
  rb.physics_ = this;
  dirty_ = true;
}

void PhysicsWorld::RemoveBody(Rigidbody& rb) {
  BodyState& s = *rb.state_;
  if (s.inBullet) impl_->dynamics.removeRigidBody(&s.body);
  s.inBullet = false;
  std::erase(impl_->bodies, &rb);
  impl_->bodyByObject.erase(&rb.gameObject());
  for (Collider* c : impl_->colliders)
    if (c->owner_ == &rb) c->owner_ = nullptr;
  rb.physics_ = nullptr;
  dirty_ = true;
}

void PhysicsWorld::AddCollider(Collider& c) {
  impl_->colliders.push_back(&c);
  c.physics_ = this;
  // A fresh serial on each registration moves a re-enabled collider to the end of the delivery
  // order and keeps it from matching an overlap it had before.
  c.serial_ = impl_->nextSerial++;
  c.shapeChanged_ = true;
  c.owner_ = nullptr;
  dirty_ = true;
}

void PhysicsWorld::RemoveCollider(Collider& c) {
  if (c.state_ && c.state_->inBullet) {
    impl_->dynamics.removeCollisionObject(&c.state_->object);
    c.state_->inBullet = false;
    if (c.state_->tag.trigger) --impl_->triggerRecords;
  }
  std::erase(impl_->colliders, &c);
  // Dropped without an exit event. It must happen now, since the entries hold raw pointers and the
  // collider may be about to be destroyed.
  std::erase_if(impl_->overlaps, [&c](const Overlap& o) { return o.pa == &c || o.pb == &c; });
  c.physics_ = nullptr;
  c.owner_ = nullptr;
  dirty_ = true;
}

// ---------------------------------------------------------------- building

namespace {

void ConfigureBody(Rigidbody& rb, BodyState& s, const RigidbodyDef& d) {
  btRigidBody& b = s.body;
  s.tag.kind = Tag::Kind::Body;
  s.tag.owner = &rb;
  s.tag.body = &s;
  s.tag.hasRigidbody = true;
  s.tag.dynamic = !d.isKinematic;
  s.tag.solid = !s.children.empty();
  // Read before setMassProps and written back after it, because a mass of 0 makes Bullet set the
  // static flag, which a kinematic body must not keep.
  int flags = b.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
  if (d.isKinematic) {
    b.setMassProps(0, btVector3(0, 0, 0));
    b.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Bullet skips a pair when both sides are inactive; a kinematic body that stays awake goes on
    // being tested while it stands still.
    b.forceActivationState(DISABLE_DEACTIVATION);
  } else {
    // A mass of 0 would turn the body static in Bullet, so zero and negative values become a tiny
    // positive mass.
    float mass = std::max(d.mass, 1e-7f);
    btVector3 inertia(0, 0, 0);
    if (s.children.empty()) {
      inertia = btVector3(1, 1, 1) * (mass / 6.0f);  // a unit cube's, so a shapeless body still turns
    } else {
      b.getCollisionShape()->calculateLocalInertia(mass, inertia);
    }
    b.setMassProps(mass, inertia);
    b.setCollisionFlags(flags);
    // A body that was kinematic still carries the no-sleep state; as a dynamic one it must be able
    // to fall asleep again.
    if (b.getActivationState() == DISABLE_DEACTIVATION) b.forceActivationState(ACTIVE_TAG);
  }
  b.updateInertiaTensor();
  b.setDamping(mathf::Clamp01(d.drag), mathf::Clamp01(d.angularDrag));
  b.setSleepingThresholds(std::max(0.0f, d.sleepLinearThreshold), std::max(0.0f, d.sleepAngularThreshold));
}

void PlaceBody(BodyState& s, const Pose& p) {
  btTransform t = ToBt(p);
  s.body.setWorldTransform(t);
  // Setting the interpolation pose as well makes this a placement and not a movement: a kinematic
  // body gets no velocity from the jump.
  s.body.setInterpolationWorldTransform(t);
  s.body.setInterpolationLinearVelocity(s.body.getLinearVelocity());
  s.body.setInterpolationAngularVelocity(s.body.getAngularVelocity());
  s.lastPose = p;
}

}  // namespace

void PhysicsWorld::Reconfigure(Rigidbody& rb) {
  BodyState& s = *rb.state_;
  bool was = s.inBullet;
  // Taken out and added back so that Bullet forms its pairs again under the new Tag. A body that
  // was not in Bullet is just configured here and is added by a later Resolve.
  if (was) impl_->dynamics.removeRigidBody(&s.body);
  ConfigureBody(rb, s, rb.def_);
  ApplyGravityTo(rb);
  PlaceBody(s, ReadPose(rb.transform()));
  s.body.clearForces();
  if (was) {
    impl_->dynamics.addRigidBody(&s.body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    s.body.activate(true);
  }
}

namespace {

void RebuildBody(Rigidbody& rb, BodyState& s, const RigidbodyDef& def, btDiscreteDynamicsWorld& dynamics) {
  if (s.inBullet) dynamics.removeRigidBody(&s.body);
  s.inBullet = false;
  Pose bodyPose = ReadPose(rb.transform());
  std::vector<ChildShape> children;
  bool offObject = false;
  for (Collider* c : s.pending) {
    ChildShape cs;
    cs.collider = c;
    cs.local = RelativePose(bodyPose, *c);
    cs.shape = std::make_unique<btBoxShape>(HalfExtents(*c));
    // A plain box sits at the body's origin. One that is off-centre or on a child object needs an
    // offset, which means a compound even for a single box.
    if (&c->gameObject() != &rb.gameObject() || !(c->shapeCenter() == Vector3::zero())) offObject = true;
    children.push_back(std::move(cs));
  }
  std::unique_ptr<btCollisionShape> shape;
  bool compound = children.size() > 1 || offObject;
  btCollisionShape* use = &s.emptyShape;
  if (compound) {
    auto cmp = std::make_unique<btCompoundShape>(true, static_cast<int>(children.size()));
    for (const ChildShape& c : children) cmp->addChildShape(ToBt(c.local), c.shape.get());
    use = cmp.get();
    shape = std::move(cmp);
  } else if (!children.empty()) {
    use = children[0].shape.get();
  }
  // The body must point at the new shape before the next two lines free the old ones. Moving the
  // vector leaves the boxes at their heap addresses, so the pointers held by Bullet stay valid.
  s.body.setCollisionShape(use);
  s.shape = std::move(shape);
  s.children = std::move(children);
  s.compound = compound;
  s.offObjectChildren = offObject;
  ConfigureBody(rb, s, def);
  PlaceBody(s, bodyPose);
  dynamics.addRigidBody(&s.body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  s.inBullet = true;
  if (!rb.isKinematic()) s.body.activate(true);
}

}  // namespace

// Builds what changed since the last step: body shapes, static and trigger records.
void PhysicsWorld::Resolve() {
  if (!dirty_) return;
  // unused
  dirty_ = false;
  for (Rigidbody* rb : impl_->bodies) rb->state_->pending.clear();
  for (Collider* c : impl_->colliders) {
    Rigidbody* owner = impl_->FindOwner(*c);
    // A new owner changes the Tag of a collider's own record, so it is treated like a shape change
    // to force a rebuild.
    if (owner != c->owner_) c->shapeChanged_ = true;
    c->owner_ = owner;
    if (owner && !c->isTrigger_) owner->state_->pending.push_back(c);
  }
  for (Rigidbody* rb : impl_->bodies) {
    BodyState& s = *rb->state_;
    // Compares the children found now with those built last time by count, order, identity and
    // change flag, so an untouched body keeps its Bullet shape and its contacts.
    bool changed = !s.inBullet || s.pending.size() != s.children.size();
    for (std::size_t i = 0; !changed && i < s.pending.size(); ++i)
      changed = s.pending[i] != s.children[i].collider || s.pending[i]->shapeChanged_;
    if (changed) {
      RebuildBody(*rb, s, rb->def_, impl_->dynamics);
      ApplyGravityTo(*rb);
    }
  }
  for (Collider* c : impl_->colliders) {
    // Triggers have a Bullet object of their own even under a body, and so do solid colliders
    // without one. A solid collider with an owner lives inside the body's shape, so a record left
    // from before is removed to avoid colliding twice.
    bool ownRecord = c->isTrigger_ || !c->owner_;
    ColliderState* st = c->state_.get();
    if (!ownRecord) {
      if (st && st->inBullet) {
        impl_->dynamics.removeCollisionObject(&st->object);
        st->inBullet = false;
        if (st->tag.trigger) --impl_->triggerRecords;
      }
    } else if (!st || !st->inBullet || c->shapeChanged_) {
      if (!st) {
        c->state_ = std::make_unique<ColliderState>();
        st = c->state_.get();
      }
      if (st->inBullet) {
        impl_->dynamics.removeCollisionObject(&st->object);
        if (st->tag.trigger) --impl_->triggerRecords;
      }
      st->tag = Tag{};
      st->tag.kind = Tag::Kind::Collider;
      st->tag.trigger = c->isTrigger_;
      st->tag.hasRigidbody = c->owner_ != nullptr;
      st->tag.owner = c->owner_;
      st->tag.collider = c;
      st->shape = std::make_unique<btBoxShape>(HalfExtents(*c));
      st->object.setCollisionShape(st->shape.get());
      st->object.setUserPointer(&st->tag);
      st->object.setUserIndex(c->isTrigger_ ? kTriggerIndex : 0);
      int flags = btCollisionObject::CF_STATIC_OBJECT;
      if (c->isTrigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
      st->object.setCollisionFlags(flags);
      // Static boxes rest like sleeping bodies, so resting bodies on them cost nothing; triggers
      // stay awake so that a body asleep inside one keeps its overlap.
      st->object.forceActivationState(c->isTrigger_ ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
      st->lastPose = ColliderPose(*c);
      st->object.setWorldTransform(ToBt(st->lastPose));
      impl_->dynamics.addCollisionObject(&st->object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
      st->inBullet = true;
      if (c->isTrigger_) ++impl_->triggerRecords;
    }
  }
  impl_->bodyEntries.clear();
  for (Rigidbody* rb : impl_->bodies) impl_->bodyEntries.push_back({rb, rb->state_.get(), &rb->transform()});
  impl_->ownershipWatch.clear();
  impl_->recordColliders.clear();
  for (Collider* c : impl_->colliders) {
    // Cleared this late because both the body loop and the record loop above read the flag.
    c->shapeChanged_ = false;
    // A collider on its body's own object cannot change owner by being moved in the hierarchy, so
    // just the others need watching.
    if (!c->owner_ || &c->owner_->gameObject() != &c->gameObject()) impl_->ownershipWatch.push_back(c);
    if (c->state_ && c->state_->inBullet) impl_->recordColliders.push_back(c);
  }
}

// ---------------------------------------------------------------- stepping

void PhysicsWorld::Step(float seconds) {
  if (stepping_) {
    log::Error("PhysicsWorld::Step called from inside a physics step; ignored");
    return;
  }
  // Written this way round so that NaN is refused along with zero and negative times.
  if (!(seconds > 0)) return;
  stepping_ = true;
  Impl& m = *impl_;

  // A collider moved into or out of a body's hierarchy changes that body's shape.
  Resolve();
  // Moving an object to another parent raises no flag, so the owners are looked up again here. The
  // Resolve before it makes owner_ and the watch list current; the one after it returns at once
  // unless something differed.
  for (Collider* c : m.ownershipWatch)
    if (m.FindOwner(*c) != c->owner_) dirty_ = true;
  Resolve();

  for (const Impl::BodyEntry& e : m.bodyEntries) {
    BodyState& s = *e.s;
    Pose p = ReadPose(*e.t);
    // lastPose holds what the previous step read or wrote, so a difference means the transform was
    // changed from outside.
    if (!(p == s.lastPose)) {
      btTransform t = ToBt(p);
      s.body.setWorldTransform(t);
      // A kinematic body keeps its old interpolation pose, from which Bullet works out its
      // velocity: 0.1 m in a 0.02 s step is 5 m/s.
      if (s.tag.dynamic) {  // moved by hand: teleport, keeping the velocity
        s.body.setInterpolationWorldTransform(t);
        s.body.activate(true);
      }
      s.lastPose = p;
    }
    if (s.compound && s.offObjectChildren) {
      auto* cmp = static_cast<btCompoundShape*>(s.shape.get());
      bool moved = false;
      for (std::size_t i = 0; i < s.children.size(); ++i) {
        Pose local = RelativePose(p, *s.children[i].collider);
        if (local == s.children[i].local) continue;
        s.children[i].local = local;
        // The false puts off the bounds update, which then runs once after the loop and not for
        // each moved child.
        cmp->updateChildTransform(static_cast<int>(i), ToBt(local), false);
        moved = true;
      }
      if (moved) cmp->recalculateLocalAabb();
    }
    s.wasSleeping = s.tag.dynamic && !s.body.isActive();
  }
  // Read before the simulation runs, so a trigger carried by a dynamic body is tested where the
  // previous step left it.
  for (Collider* c : m.recordColliders) {
    ColliderState* st = c->state_.get();
    Pose p = ColliderPose(*c);
    if (p == st->lastPose) continue;
    st->lastPose = p;
    st->object.setWorldTransform(ToBt(p));
  }

  // With 0 substeps Bullet advances once by exactly the given time and neither saves up a
  // remainder nor interpolates.
  m.dynamics.stepSimulation(seconds, 0, seconds);

  for (const Impl::BodyEntry& e : m.bodyEntries) {
    BodyState& s = *e.s;
    // A body asleep both before and after the step has not moved. One that fell asleep during it
    // still has its final pose written once.
    if (!s.tag.dynamic || (s.wasSleeping && !s.body.isActive())) continue;
    float cap = std::max(0.0f, e.rb->def_.maxAngularVelocity);
    btVector3 w = s.body.getAngularVelocity();
    // Scales the length and keeps the axis: a speed of 10 with a cap of 7 is multiplied by 0.7. A
    // speed of 0 is not above the cap, so the division is not reached.
    if (w.length2() > cap * cap) s.body.setAngularVelocity(w * (cap / w.length()));
    const btTransform& t = s.body.getWorldTransform();
    Pose p{FromBt(t.getOrigin()), FromBt(t.getRotation())};
    Transform& tr = *e.t;
    if (tr.parent()) {
      tr.SetPosition(p.position);
      tr.SetRotation(p.rotation);
      // Going through the parent's transform can round the values. Storing what reads back, not
      // what was written, keeps the next step from taking the difference for a move by hand.
      s.lastPose = ReadPose(tr);
    } else {
      tr.SetLocalPosition(p.position);
      tr.SetLocalRotation(p.rotation);
      s.lastPose = p;
    }
  }

  // Trigger overlaps: every manifold with a trigger side and a point of real penetration.
  struct Event {
    // Handles, because an earlier callback in the same step may destroy a collider named in a
    // later event.
    Handle<Collider> a, b;
    bool enter;
  };
  std::vector<Event> events;
  // The scan also runs when the last trigger has gone but old overlaps remain, so that their exits
  // can still be found.
  if (m.triggerRecords > 0 || !m.overlaps.empty()) {
    std::vector<Overlap>& now = m.scratch;
    now.clear();
    int n = m.dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
      const btPersistentManifold* mf = m.dispatcher.getManifoldByIndexInternal(i);
      int points = mf->getNumContacts();
      if (points == 0) continue;
      const btCollisionObject* oa = mf->getBody0();
      const btCollisionObject* ob = mf->getBody1();
      if (oa->getUserIndex() != kTriggerIndex && ob->getUserIndex() != kTriggerIndex) continue;
      const auto* ta = static_cast<const Tag*>(oa->getUserPointer());
      const auto* tb = static_cast<const Tag*>(ob->getUserPointer());
      if (!ta || !tb) continue;
      int hit = -1;
      // Bullet also keeps contact points for boxes that are close but apart; a negative distance
      // is what marks penetration.
      for (int k = 0; k < points && hit < 0; ++k)
        if (mf->getContactPoint(k).getDistance() < 0) hit = k;
      if (hit < 0) continue;
      const btManifoldPoint& pt = mf->getContactPoint(hit);
      Collider* ca = Impl::ColliderOf(*ta, pt.m_index0);
      Collider* cb = Impl::ColliderOf(*tb, pt.m_index1);
      if (!ca || !cb || ca == cb) continue;
      // Puts the lower serial first, so that serials 7 and 3 give the same entry as 3 and 7.
      if (ca->serial_ > cb->serial_) std::swap(ca, cb);
      now.push_back(Overlap{ca->serial_, cb->serial_, ca, cb});
    }
    std::sort(now.begin(), now.end());
    // One pair can come from more than one manifold. Equal entries are neighbours after the sort,
    // so unique leaves one of each.
    now.erase(std::unique(now.begin(), now.end(), [](const Overlap& x, const Overlap& y) { return x.SameAs(y); }),
              now.end());
    if (now != m.overlaps) {
      // With A = 1, B = 2 and a car = 3, going from {(1,3)} to {(2,3)} queues the exit of (1,3)
      // and then the enter of (2,3).
      for (const Overlap& o : m.overlaps)
        if (!std::binary_search(now.begin(), now.end(), o)) events.push_back({o.pa, o.pb, false});
      for (const Overlap& o : now)
        if (!std::binary_search(m.overlaps.begin(), m.overlaps.end(), o)) events.push_back({o.pa, o.pb, true});
      // Done before delivery, because a callback that removes a collider erases its entries from
      // overlaps, which must by then be the new list. The old storage is kept for the next step.
      std::swap(m.overlaps, now);
    }
  }
  // stepping_ is still set here, so a callback that calls Step is refused.
  for (const Event& e : events) Deliver(e.a, e.b, e.enter);
  stepping_ = false;
}

namespace {

// Still taking part in this world's simulation, and not on its way out.
bool Live(const Handle<Collider>& h, const PhysicsWorld* physics) {
  Collider* c = h.get();
  (void)physics;
  return c && c->inSimulation() && !c->destroying() &&
         !c->gameObject().destroying();
}

}  // namespace

void PhysicsWorld::Deliver(const Handle<Collider>& a, const Handle<Collider>& b, bool enter) {
  SendTo(a, b, enter);
  SendTo(b, a, enter);
}

// Calls every component of `self`'s object (and of its body's object, when that is another one).
void PhysicsWorld::SendTo(const Handle<Collider>& self, const Handle<Collider>& other, bool enter) {
  if (!Live(self, this) || !Live(other, this)) return;
  Handle<GameObject> targets[2] = {&self->gameObject(), nullptr};
  // A collider on a child object also reports to the object that holds its body; when both are the
  // same object the second target stays null and is skipped.
  if (Rigidbody* owner = self->owner_; owner && &owner->gameObject() != &self->gameObject())
    targets[1] = &owner->gameObject();
  for (const Handle<GameObject>& target : targets) {
    GameObject* obj = target.get();
    if (!obj) continue;
    // A copy of the list, since a callback may add or remove components while it is being walked.
    // Components added meanwhile do not get this event.
    std::vector<Handle<Component>> comps;
    comps.reserve(obj->components().size());
    for (const auto& c : obj->components()) comps.emplace_back(c.get());
    for (const Handle<Component>& h : comps) {
      // Repeated before each call, as the previous handler may have disabled or destroyed either
      // side.
      if (!Live(self, this) || !Live(other, this)) return;
      GameObject* o = target.get();
      Component* c = h.get();
      if (!o || o->destroying() || !o->activeInHierarchy() || !c || c->destroying()) continue;
      // An exception is logged and goes no further, so the remaining handlers still run and Step
      // gets to reset stepping_.
      try {
        if (enter) {
          c->OnTriggerEnter(*other.get());
        } else {
          c->OnTriggerExit(*other.get());
        }
      } catch (const std::exception& e) {
        log::Error(c->TypeName() + (enter ? ".OnTriggerEnter" : ".OnTriggerExit") + " threw: " + e.what());
      } catch (...) {
        log::Error(c->TypeName() + (enter ? ".OnTriggerEnter" : ".OnTriggerExit") + " threw a non-standard exception");
      }
    }
  }
}

// ---------------------------------------------------------------- level geometry

StaticGeometryId PhysicsWorld::AddStaticBoxes(const std::vector<StaticBox>& boxes) {
  // Ids count up from 1 and are not reused, so an old id cannot hit a later group. An empty list
  // also yields an id that can be removed.
  StaticGeometryId id = impl_->nextLevelId++;
  auto& group = impl_->level[id];
  for (const StaticBox& sb : boxes) {
    auto box = std::make_unique<LevelBox>();
    box->tag.kind = Tag::Kind::Level;
    auto h = [](float v) { return std::max(std::fabs(v) * 0.5f, 1e-4f); };
    box->shape = std::make_unique<btBoxShape>(btVector3(h(sb.size.x), h(sb.size.y), h(sb.size.z)));
    box->object.setCollisionShape(box->shape.get());
    box->object.setUserPointer(&box->tag);
    box->object.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    box->object.forceActivationState(ISLAND_SLEEPING);
    box->object.setWorldTransform(ToBt(Pose{sb.center, sb.rotation}));
    impl_->dynamics.addCollisionObject(&box->object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter);
    group.push_back(std::move(box));
  }
  return id;
}

bool PhysicsWorld::RemoveStaticBoxes(StaticGeometryId id) {
  auto it = impl_->level.find(id);
  if (it == impl_->level.end()) return false;
  // The objects must leave Bullet before the erase below frees them.
  for (auto& b : it->second) impl_->dynamics.removeCollisionObject(&b->object);
  impl_->level.erase(it);
  // Bodies resting on the removed boxes would otherwise sleep in mid-air.
  for (Rigidbody* rb : impl_->bodies)
    if (rb->state_->tag.dynamic) rb->state_->body.activate(true);
  return true;
}

std::vector<StaticBox> BoxesAlongPath(const std::vector<Vector3>& points, float width, float thickness, Vector3 up) {
  std::vector<StaticBox> out;
  // Written as i + 1 < size because size() - 1 would wrap round for an empty path. Fewer than two
  // points give no boxes.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    Vector3 d = points[i + 1] - points[i];
    float length = d.magnitude();
    // Two points in the same place give no direction to turn the box to, so the segment is left
    // out.
    if (length < 1e-6f) continue;
    Quaternion rot = Quaternion::LookRotation(d, up);
    Vector3 mid = (points[i] + points[i + 1]) * 0.5f;
    // Moves the box down its own up axis by half its thickness, so that its top face runs through
    // the points. From (0,0,0) to (0,0,10) with thickness 0.2 and up along y, the centre is
    // (0,-0.1,5) and the length 10.
    out.push_back({mid - (rot * Vector3::up()) * (thickness * 0.5f), rot, {width, thickness, length}});
  }
  return out;
}

}  // namespace engine
