#pragma once
// The physics world: one per scene world (world.GetService<PhysicsWorld>()), stepped once per
// fixed step from World::onPhysicsStep.
//
// One step, in order:
//   1. bodies and colliders added, removed or changed since the last step are built into the
//      simulation; kinematic bodies, static colliders and triggers read their transforms, and
//      dynamic bodies whose transform was moved by hand are teleported there;
//   2. the simulation advances by the step length (collisions found at the start of the step);
//   3. dynamic bodies write their world pose to their transforms;
//   4. trigger overlaps that began or ended in this step are delivered, exits first, in the order
//      the colliders joined the simulation. Nothing is ever called back from inside the solver.
// A collider that leaves the simulation (disabled, deactivated, destroyed) ends its overlaps
// silently: no exit is sent, and coming back inside a trigger sends a fresh enter.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace engine {

class Rigidbody;
class Collider;

// Defaults for a physics world; change one field and keep the rest.
struct PhysicsWorldDef {
  Vector3 gravity{0, -9.81f, 0};  // m/s²
};

// One static box of level geometry, in world space.
struct StaticBox {
  Vector3 center{};        // metres
  Quaternion rotation{};   // world rotation
  Vector3 size = Vector3::one();  // full size, metres
};

// Identifies a group of static boxes added with AddStaticBoxes; 0 is never issued.
using StaticGeometryId = std::uint32_t;

// Boxes laid end to end along a polyline, one per segment, whose top faces run through the points:
// width across (x), thickness below (y), the segment's length along it (z), up as the boxes' up.
std::vector<StaticBox> BoxesAlongPath(const std::vector<Vector3>& points, float width, float thickness,
                                      Vector3 up = Vector3::up());

class PhysicsWorld : public WorldService {
 public:
  explicit PhysicsWorld(World& world, const PhysicsWorldDef& def = {});
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // Gravity in m/s², applied to dynamic bodies that use gravity.
  Vector3 gravity() const { return gravity_; }
  void SetGravity(Vector3 metresPerSecondSquared);

  // Advances the simulation by one step of `seconds` and delivers its trigger contacts.
  // The world calls this from onPhysicsStep; call it yourself only for a world you step by hand.
  void Step(float seconds);

  // Adds fixed level geometry that belongs to no scene object (it collides, but reports no
  // trigger contacts, having no collider to name). Returns the group's id.
  StaticGeometryId AddStaticBoxes(const std::vector<StaticBox>& boxes);
  // Removes a group added with AddStaticBoxes; false when there is no such group.
  bool RemoveStaticBoxes(StaticGeometryId id);

  // Rigid bodies taking part in the simulation.
  std::size_t bodyCount() const;
  // Colliders taking part in the simulation.
  std::size_t colliderCount() const;
  // Trigger overlaps currently in progress.
  std::size_t overlapCount() const;

 private:
  friend class Rigidbody;
  friend class Collider;
  struct Impl;

  void AddBody(Rigidbody& body);
  void RemoveBody(Rigidbody& body);
  void AddCollider(Collider& collider);
  void RemoveCollider(Collider& collider);
  void MarkDirty() { dirty_ = true; }
  // Re-applies a body's kinematic flag, mass and gravity, keeping its place in the simulation.
  void Reconfigure(Rigidbody& body);
  void ApplyGravityTo(Rigidbody& body);
  void Resolve();
  void Deliver(const Handle<Collider>& a, const Handle<Collider>& b, bool enter);
  void SendTo(const Handle<Collider>& self, const Handle<Collider>& other, bool enter);

  World& world_;
  Vector3 gravity_;
  bool dirty_ = false;
  bool stepping_ = false;
  EventToken stepToken_ = 0;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
