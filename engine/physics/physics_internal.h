#pragma once
// Bullet-side records of bodies and colliders. Only the physics sources include this; the public
// headers stay free of Bullet.

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/math.h"

namespace engine {

class Rigidbody;
class Collider;

namespace physics_detail {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion ToBt(Quaternion q) {
  Quaternion n = q.normalized();
  return {n.x, n.y, n.z, n.w};
}
// Bullet derives the rotation from its matrix without fixing the sign; give the w >= 0 form.
inline Quaternion FromBt(const btQuaternion& q) {
  float s = q.w() < 0 ? -1.0f : 1.0f;
  return {s * q.x(), s * q.y(), s * q.z(), s * q.w()};
}

struct Pose {
  Vector3 position;
  Quaternion rotation;
  bool operator==(const Pose&) const = default;
};

inline btTransform ToBt(const Pose& p) { return btTransform(ToBt(p.rotation), ToBt(p.position)); }

// The world pose of a transform (two walks up the hierarchy; one for a root).
inline Pose ReadPose(const Transform& t) {
  if (!t.parent()) return {t.localPosition(), t.localRotation()};
  WorldPose w = t.worldPose();
  return {w.position, w.rotation};
}

struct BodyState;

// What the pair filter and the contact scan need to know about one Bullet object. It is the
// object's user pointer.
struct Tag {
  enum class Kind : std::uint8_t { Body, Collider, Level };
  Kind kind = Kind::Collider;
  bool trigger = false;
  bool dynamic = false;       // a dynamic body
  bool hasRigidbody = false;  // a body, or a trigger that belongs to one
  bool solid = true;          // false for a body without colliders: it never pairs
  const Rigidbody* owner = nullptr;
  BodyState* body = nullptr;
  Collider* collider = nullptr;
};

struct ChildShape {
  Collider* collider = nullptr;
  std::unique_ptr<btBoxShape> shape;
  Pose local;  // relative to the body, for change detection
};

struct BodyState {
  BodyState();
  Tag tag;
  btEmptyShape emptyShape;
  std::unique_ptr<btCollisionShape> shape;  // a box, a compound, or null (empty shape in use)
  std::vector<ChildShape> children;         // compound order; one entry for a lone box
  std::vector<Collider*> pending;           // children found by the last resolve
  bool compound = false;
  bool offObjectChildren = false;           // some child sits on another object or off-centre
  btRigidBody body;
  bool inBullet = false;
  bool wasSleeping = false;
  Pose lastPose;  // the transform's pose as last read or written
};

struct ColliderState {
  Tag tag;
  std::unique_ptr<btBoxShape> shape;
  btCollisionObject object;
  bool inBullet = false;
  Pose lastPose;
};

}  // namespace physics_detail
}  // namespace engine
