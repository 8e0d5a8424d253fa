#pragma once
// Rigid bodies: kinematic (moved by their transform) or dynamic (moved by the simulation).
//
// A dynamic body writes its world pose to its object's transform after every physics step; moving
// the transform yourself teleports the body and keeps its velocity. A kinematic body reads its
// object's world pose before every step and pushes dynamic bodies out of its way. The body's shape
// is made of the colliders on its object and on children that have no body of their own.
// Disabling the component or deactivating the object takes the body out of the simulation (its
// velocity is kept); enabling puts it back at the transform's current pose.

#include <cstdint>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class PhysicsWorld;
class Collider;

namespace physics_detail {
struct BodyState;
}

// How AddForce and AddTorque interpret their vector.
enum class ForceMode : std::uint8_t {
  Force,           // newtons (newton-metres), spread over the next step, divided by mass
  Acceleration,    // m/s² (rad/s²), spread over the next step, mass ignored
  Impulse,         // newton-seconds, applied at once, divided by mass (inertia)
  VelocityChange,  // m/s (rad/s), applied at once, mass ignored
};

// Defaults for a rigid body; change one field and keep the rest.
struct RigidbodyDef {
  float mass = 1;                    // kilograms; values below 1e-7 are raised to it
  bool isKinematic = false;
  bool useGravity = true;
  float drag = 0;                    // fraction of linear velocity lost per second, 0..1
  float angularDrag = 0.05f;         // fraction of angular velocity lost per second, 0..1
  float maxAngularVelocity = 7;      // rad/s; caps spin so huge torque impulses stay finite
  float sleepLinearThreshold = 0.8f; // m/s below which a resting body may fall asleep; 0: never
  float sleepAngularThreshold = 1;   // rad/s, likewise
};

class Rigidbody : public Component {
 public:
  explicit Rigidbody(const RigidbodyDef& def = {});
  ~Rigidbody() override;

  // Kinematic bodies follow their transform; dynamic bodies are moved by the simulation.
  bool isKinematic() const { return def_.isKinematic; }
  // Switches at once; the body keeps its current world pose and starts at rest.
  void SetKinematic(bool kinematic);
  // Mass in kilograms.
  float mass() const { return def_.mass; }
  void SetMass(float kilograms);
  bool useGravity() const { return def_.useGravity; }
  void SetUseGravity(bool use);
  // Linear damping, fraction of velocity lost per second (0..1).
  float drag() const { return def_.drag; }
  void SetDrag(float drag);
  // Angular damping, fraction of angular velocity lost per second (0..1).
  float angularDrag() const { return def_.angularDrag; }
  void SetAngularDrag(float drag);
  // Spin cap in rad/s.
  float maxAngularVelocity() const { return def_.maxAngularVelocity; }
  void SetMaxAngularVelocity(float radiansPerSecond);

  // World-space velocity in m/s.
  Vector3 velocity() const;
  void SetVelocity(Vector3 metresPerSecond);
  // World-space angular velocity in rad/s (left-hand rule about each axis).
  Vector3 angularVelocity() const;
  void SetAngularVelocity(Vector3 radiansPerSecond);

  // Pushes the body's centre in world space; ignored while kinematic or out of the simulation.
  void AddForce(Vector3 force, ForceMode mode = ForceMode::Force);
  // Turns the body about world axes; ignored while kinematic or out of the simulation.
  void AddTorque(Vector3 torque, ForceMode mode = ForceMode::Force);

  // True for a dynamic body the simulation has put to rest.
  bool IsSleeping() const;
  // Puts a dynamic body to rest until something touches it or a force is added.
  void Sleep();
  // Wakes a sleeping body.
  void WakeUp();
  // True while the body takes part in the simulation (enabled and active in the hierarchy).
  bool inSimulation() const { return physics_ != nullptr; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsWorld;
  RigidbodyDef def_;
  PhysicsWorld* physics_ = nullptr;  // set while registered
  std::unique_ptr<physics_detail::BodyState> state_;
};

}  // namespace engine
