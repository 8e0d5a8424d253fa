/*
 * Steps small worlds of boxes by 0.02 s at a time and checks how a Rigidbody answers forces,
 * torques, kinematic switches, moves of its transform and leaving the simulation. Changes are made
 * between steps and the next step integrates them, so expected values follow semi-implicit Euler:
 * velocity first, then position from the new velocity. Tests that loop over cases or headings
 * build a fresh World for each one, while the others share the fixture's world within a single
 * test.
 */
#include "engine/physics/rigidbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"

namespace engine {
namespace {

constexpr double kStep = 0.02;
// Magnitude only: gravity acts along -y, so expected velocities negate it. One step adds 9.81 *
// 0.02 = 0.1962 m/s downwards.
constexpr float kG = 9.81f;

// Height after n semi-implicit Euler steps of free fall from rest.
float FallenAfter(int n) { return kG * float(kStep * kStep) * float(n) * float(n + 1) / 2.0f; }

class RigidbodyTest : public ::testing::Test {
 protected:
  // A unit box with a body, at `position`.
  Rigidbody* Body(Vector3 position, RigidbodyDef def = {}, const std::string& name = "box") {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>();
    return o->AddComponent<Rigidbody>(def);
  }
  PhysicsWorld& physics() { return world.GetService<PhysicsWorld>(); }

  World world;
};

TEST_F(RigidbodyTest, ForceModesChangeVelocityAsDocumented) {
  struct Case {
    ForceMode mode;
    float mass;
    float amount;    // along z
    float expected;  // velocity z right after one step, m/s
  };
  const float v = 0.001f;
  const std::vector<Case> cases = {
      {ForceMode::VelocityChange, 1, 2000 * v, 2},
      {ForceMode::VelocityChange, 50, 2000 * v, 2},  // mass-independent
      {ForceMode::Impulse, 1, 4, 4},
      {ForceMode::Impulse, 4, 4, 1},                 // scales with 1 / mass
      {ForceMode::Force, 2, 10, 10.0f / 2 * float(kStep)},
      {ForceMode::Acceleration, 3, 10, 10 * float(kStep)},
  };
  for (const Case& c : cases) {
    // A new world per case keeps the previous case's speed and position out of this one.
    World w;
    GameObject* o = w.CreateObject("box");
    o->AddComponent<BoxCollider>();
    auto* rb = o->AddComponent<Rigidbody>(RigidbodyDef{.mass = c.mass, .useGravity = false});
    w.Step(kStep);
    rb->AddForce({0, 0, c.amount}, c.mode);
    w.Step(kStep);
    // Force gives 10 / 2 * 0.02 = 0.1 m/s, while Acceleration leaves mass out and gives 10 * 0.02
    // = 0.2 m/s even at mass 3.
    EXPECT_FLOAT_EQ(rb->velocity().z, c.expected) << "mode " << int(c.mode) << " mass " << c.mass;
    // Position advances with the new velocity, so one step at 2 m/s already moves the box 0.04 m.
    // Integrating position first would leave it at 0.
    EXPECT_NEAR(o->transform().position().z, c.expected * float(kStep), 1e-6f) << int(c.mode);
    EXPECT_EQ(rb->velocity().x, 0.0f);
  }
}

TEST_F(RigidbodyTest, VelocityChangeKeepsGravityGoing) {
  Rigidbody* rb = Body({0, 10, 0});
  world.Step(kStep);
  rb->AddForce({0, 0, 2}, ForceMode::VelocityChange);
  world.Step(kStep);
  EXPECT_FLOAT_EQ(rb->velocity().z, 2.0f);
  // Both steps count: 2 * 0.1962 = 0.3924 m/s downwards. A velocity change that replaced the whole
  // vector would lose the first step's share.
  EXPECT_NEAR(rb->velocity().y, -kG * 2 * float(kStep), 1e-5f);
}

TEST_F(RigidbodyTest, TorqueModesTurnTheBody) {
  struct Case {
    ForceMode mode;
    float mass;
    float expected;  // angular velocity about y after one step, rad/s
  };
  // A unit cube's inertia is mass / 6 about each axis.
  const std::vector<Case> cases = {
      {ForceMode::VelocityChange, 4, 1},
      {ForceMode::Impulse, 6, 1},
      {ForceMode::Force, 6, float(kStep)},
      {ForceMode::Acceleration, 9, float(kStep)},
  };
  // At mass 6 the inertia is 1, so an impulse of 1 gives 1 rad/s and a torque of 1 over 0.02 s
  // gives 0.02 rad/s. VelocityChange and Acceleration must reach those same speeds at masses 4 and
  // 9, because they leave inertia out.
  for (const Case& c : cases) {
    World w;
    GameObject* o = w.CreateObject("box");
    o->AddComponent<BoxCollider>();
    // Zero angular drag keeps damping out of the expected speeds.
    auto* rb = o->AddComponent<Rigidbody>(RigidbodyDef{.mass = c.mass, .useGravity = false, .angularDrag = 0});
    w.Step(kStep);
    rb->AddTorque({0, 1, 0}, c.mode);
    w.Step(kStep);
    EXPECT_NEAR(rb->angularVelocity().y, c.expected, 1e-4f) << int(c.mode);
    EXPECT_GT(o->transform().eulerAngles().y, 0.0f) << int(c.mode);  // positive yaw turns right
  }
}

TEST_F(RigidbodyTest, HugeTorqueImpulseIsCappedToTheSpinLimit) {
  Rigidbody* rb = Body({0, 5, 0});
  world.Step(kStep);
  rb->AddTorque({0, 0, 1e14f}, ForceMode::Impulse);
  // Read before another step runs, so the limit of 7 rad/s must already hold when AddTorque
  // returns.
  EXPECT_NEAR(rb->angularVelocity().magnitude(), 7.0f, 1e-3f);
  world.RunFrames(20, kStep);
  EXPECT_LE(rb->angularVelocity().magnitude(), 7.0f + 1e-3f);
  // An overflowing spin would show up here as an infinite or NaN position.
  EXPECT_TRUE(std::isfinite(rb->transform().position().y));
}

TEST_F(RigidbodyTest, KinematicBodyFollowsItsTransformAndIgnoresForces) {
  Rigidbody* rb = Body({0, 5, 0}, RigidbodyDef{.isKinematic = true});
  world.RunFrames(10, kStep);
  rb->AddForce({0, 100, 0}, ForceMode::VelocityChange);
  world.RunFrames(10, kStep);
  // Exact comparison is intended: neither gravity nor the force may move the body even by a
  // rounding error.
  EXPECT_EQ(rb->transform().position(), Vector3(0, 5, 0));
  EXPECT_EQ(rb->velocity(), Vector3::zero());
}

TEST_F(RigidbodyTest, KinematicBodyPushesADynamicOne) {
  Rigidbody* pusher = Body({0, 0, 0}, RigidbodyDef{.isKinematic = true});
  Rigidbody* box = Body({1.5f, 0, 0}, RigidbodyDef{.useGravity = false});
  // The unit boxes start with a gap of 0.5, from the pusher's face at 0.5 to the box's at 1.0. At
  // 0.1 per step they touch around i = 5, and the remaining moves have to push.
  for (int i = 1; i <= 20; ++i) {
    pusher->transform().SetPosition({0.1f * float(i), 0, 0});
    world.Step(kStep);
  }
  // Without overlap the box would end at 3.0 or beyond. The bound of 2.4 tolerates some
  // penetration yet is well past the starting 1.5.
  EXPECT_GT(box->transform().position().x, 2.4f);  // kept ahead of the pusher at x = 2
}

TEST_F(RigidbodyTest, SwitchingKinematicAndDynamicBothWays) {
  Rigidbody* rb = Body({0, 5, 0}, RigidbodyDef{.isKinematic = true});
  world.RunFrames(10, kStep);
  EXPECT_EQ(rb->transform().position().y, 5.0f);

  rb->SetKinematic(false);
  world.RunFrames(10, kStep);
  // Ten steps fall 9.81 * 0.0004 * 55 = 0.216, so y is about 4.784. Speed built up during the
  // kinematic frames would make it lower.
  EXPECT_NEAR(rb->transform().position().y, 5.0f - FallenAfter(10), 1e-4f);
  EXPECT_NEAR(rb->velocity().y, -kG * 10 * float(kStep), 1e-4f);

  rb->SetKinematic(true);
  float held = rb->transform().position().y;
  // Checked before any step: the switch itself has to clear the fall speed of about 1.96 m/s.
  EXPECT_EQ(rb->velocity(), Vector3::zero());
  world.RunFrames(10, kStep);
  EXPECT_EQ(rb->transform().position().y, held);
  rb->transform().SetPosition({0, 8, 0});  // follows its transform again
  rb->SetKinematic(false);                  // and starts from there, at rest
  world.Step(kStep);
  EXPECT_NEAR(rb->transform().position().y, 8.0f - FallenAfter(1), 1e-5f);
}

TEST_F(RigidbodyTest, ReparentingKeepsTheBodySimulating) {
  Rigidbody* moved = Body({0, 20, 0}, {}, "moved");
  // A control that falls from the same height without being re-parented. It stands 5 away, so the
  // two boxes do not touch.
  Rigidbody* still = Body({5, 20, 0}, {}, "still");
  GameObject* carrier = world.CreateObject("carrier");
  carrier->transform().SetPosition({3, -2, 7});
  carrier->transform().SetEulerAngles({0, 90, 30});
  world.RunFrames(5, kStep);
  // Passing true keeps the world pose, so the carrier's offset and tilt must not show in the world
  // position or bend the fall.
  moved->transform().SetParent(&carrier->transform(), true);
  world.RunFrames(10, kStep);
  EXPECT_NEAR(moved->transform().position().y, still->transform().position().y, 1e-4f);
  EXPECT_NEAR(moved->transform().position().x, 0.0f, 1e-4f);
  EXPECT_NEAR(moved->velocity().y, still->velocity().y, 1e-4f);
  // Re-parenting must neither drop the body nor register it a second time.
  EXPECT_EQ(physics().bodyCount(), 2u);

  // Re-parenting that keeps the local values moves the body there, velocity kept.
  Vector3 local = moved->transform().localPosition();
  moved->transform().SetParent(nullptr, false);
  world.Step(kStep);
  EXPECT_NEAR(moved->velocity().y, still->velocity().y, 1e-4f);
  // The local values become world values once the parent is gone. The velocity is read after the
  // step, which is the one semi-implicit Euler used for that step's move.
  Vector3 expected = local + still->velocity() * float(kStep);
  EXPECT_NEAR(Vector3::Distance(moved->transform().position(), expected), 0.0f, 1e-4f);
}

TEST_F(RigidbodyTest, MovingADynamicTransformTeleportsKeepingVelocity) {
  Rigidbody* rb = Body({0, 20, 0});
  world.RunFrames(5, kStep);
  Vector3 v = rb->velocity();
  rb->transform().SetPosition({4, 30, 0});
  world.Step(kStep);
  EXPECT_NEAR(rb->transform().position().x, 4.0f, 1e-5f);
  // After five steps v.y is -0.981; the sixth makes it -1.1772, so y ends near 30 - 0.0235. The
  // jump itself must not be turned into velocity.
  EXPECT_NEAR(rb->transform().position().y, 30.0f + (v.y - kG * float(kStep)) * float(kStep), 1e-4f);
}

TEST_F(RigidbodyTest, LeavingTheSimulationFreezesTheBodyUntilItReturns) {
  struct Case {
    const char* name;
    void (*leave)(Rigidbody&);
    void (*back)(Rigidbody&);
  };
  const std::vector<Case> cases = {
      {"object deactivated", [](Rigidbody& rb) { rb.gameObject().SetActive(false); },
       [](Rigidbody& rb) { rb.gameObject().SetActive(true); }},
      {"component disabled", [](Rigidbody& rb) { rb.SetEnabled(false); }, [](Rigidbody& rb) { rb.SetEnabled(true); }},
  };
  for (const Case& c : cases) {
    World w;
    GameObject* o = w.CreateObject("box");
    o->transform().SetPosition({0, 20, 0});
    o->AddComponent<BoxCollider>();
    auto* rb = o->AddComponent<Rigidbody>();
    PhysicsWorld& physics = w.GetService<PhysicsWorld>();
    w.RunFrames(5, kStep);
    float vy = rb->velocity().y;
    c.leave(*rb);
    // No step has run since leaving, so the body has to be removed at once.
    EXPECT_EQ(physics.bodyCount(), 0u) << c.name;
    o->transform().SetPosition({2, 50, 0});
    w.RunFrames(5, kStep);
    // Exact equality shows that nothing writes to the transform while the body is out.
    EXPECT_EQ(o->transform().position(), Vector3(2, 50, 0)) << c.name;
    c.back(*rb);
    EXPECT_EQ(physics.bodyCount(), 1u) << c.name;
    w.Step(kStep);
    // The fall resumes with the speed it had on leaving, now from the height set meanwhile: 50 -
    // 1.1772 * 0.02 is about 49.976.
    EXPECT_NEAR(o->transform().position().y, 50.0f + (vy - kG * float(kStep)) * float(kStep), 1e-4f) << c.name;
  }
}

TEST_F(RigidbodyTest, DestroyingTheComponentTurnsItsCollidersStatic) {
  Rigidbody* rb = Body({0, 0, 0}, RigidbodyDef{.useGravity = false});
  GameObject* box = &rb->gameObject();
  world.Destroy(rb);
  world.Step(kStep);
  EXPECT_EQ(physics().bodyCount(), 0u);
  Rigidbody* falling = Body({0, 3, 0});
  world.RunFrames(150, kStep);
  // The lower box's top is at 0.5 and the upper one's half height is 0.5, so it rests at 1.0. A 2
  // m fall takes about 0.64 s of the 3 s simulated. A box that was still dynamic would be knocked
  // away downwards, having no gravity or support to hold it.
  EXPECT_NEAR(falling->transform().position().y, 1.0f, 0.03f);  // rests on the now static box
  EXPECT_EQ(box->GetComponent<BoxCollider>()->attachedRigidbody(), nullptr);
}

TEST_F(RigidbodyTest, SleepAndWake) {
  Rigidbody* rb = Body({0, 20, 0});
  world.Step(kStep);
  rb->Sleep();
  EXPECT_TRUE(rb->IsSleeping());
  world.RunFrames(5, kStep);
  // Only the step before Sleep counts, so y stays at about 19.996 through all five frames.
  EXPECT_EQ(rb->transform().position().y, 20.0f - FallenAfter(1));
  rb->WakeUp();
  world.Step(kStep);
  EXPECT_FALSE(rb->IsSleeping());
  EXPECT_LT(rb->transform().position().y, 20.0f - FallenAfter(1));
  rb->Sleep();
  rb->AddForce({1, 0, 0}, ForceMode::Impulse);  // a push wakes it
  EXPECT_FALSE(rb->IsSleeping());
}

TEST_F(RigidbodyTest, GravityCanBeSwitchedOffPerBody) {
  Rigidbody* floating = Body({0, 5, 0}, RigidbodyDef{.useGravity = false});
  world.RunFrames(10, kStep);
  EXPECT_EQ(floating->transform().position().y, 5.0f);
  floating->SetUseGravity(true);
  world.Step(kStep);
  // One step's worth of speed, 0.1962 m/s: the ten steps without gravity must not be made up for.
  EXPECT_NEAR(floating->velocity().y, -kG * float(kStep), 1e-5f);
}

TEST_F(RigidbodyTest, SimulatedDownhillRotationReadsDownhillAtEveryHeading) {
  // The simulation keeps rotations as matrices; reading one back must give the w >= 0 form, or a
  // carrier's slope (its rotation's x) changes sign with the heading.
  const float slope = 10 * kDeg2Rad;
  // Stops short of 180 degrees, where w reaches 0 and the sign no longer settles which form is
  // meant.
  for (int heading = -165; heading <= 165; heading += 15) {
    World w;
    GameObject* o = w.CreateObject("carrier");
    float h = static_cast<float>(heading) * kDeg2Rad;
    o->transform().SetRotation(Quaternion::LookRotation(
        {std::sin(h) * std::cos(slope), -std::sin(slope), std::cos(h) * std::cos(slope)}));
    o->AddComponent<BoxCollider>();
    o->AddComponent<Rigidbody>(RigidbodyDef{.useGravity = false});
    w.Step(kStep);
    // A quaternion and its negation are the same rotation, so only w >= 0 makes this sign
    // meaningful. Here x is cos(h / 2) * sin(slope / 2): at 165 degrees about 0.1305 * 0.0872 =
    // 0.011, small but still positive.
    EXPECT_GT(o->transform().rotation().x, 0.0f) << heading;
    EXPECT_GE(o->transform().rotation().w, 0.0f) << heading;
  }
}

}  // namespace
}  // namespace engine
