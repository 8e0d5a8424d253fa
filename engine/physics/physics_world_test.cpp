/*
 * Runs small scenes through real fixed steps and checks where bodies end up, so game objects,
 * colliders, rigid bodies and the physics service are exercised together. The fixture gives each
 * test its own World, and its helpers build scene objects there without advancing time. Tests then
 * drive that world, which steps physics in turn, and read poses and velocities back. Expected
 * heights follow from box half sizes, with a few centimetres of tolerance for contacts.
 */
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"

namespace engine {
namespace {

// Equals the world's fixed step, so one frame of this length runs one physics step and 50 frames
// make one second.
constexpr double kStep = 0.02;

class PhysicsWorldTest : public ::testing::Test {
 protected:
  // The box is 1 m thick and centred at y = -0.5, so its top face is at y = 0 and a unit box
  // resting on it has its centre at 0.5. Having no Rigidbody, it stays static.
  GameObject* Ground() {
    GameObject* g = world.CreateObject("ground");
    g->transform().SetPosition({0, -0.5f, 0});
    g->AddComponent<BoxCollider>(BoxColliderDef{.size = {40, 1, 40}});
    return g;
  }
  Rigidbody* Box(Vector3 position, RigidbodyDef def = {}) {
    GameObject* o = world.CreateObject("box");
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>();
    return o->AddComponent<Rigidbody>(def);
  }
  PhysicsWorld& physics() { return world.GetService<PhysicsWorld>(); }

  World world;
};

TEST_F(PhysicsWorldTest, BoxDroppedOnTheGroundComesToRestOnIt) {
  Ground();
  Rigidbody* box = Box({0, 3, 0});
  // Ten steps are 0.2 s of free fall, about 0.2 m, which already takes the box from 3 to below
  // 2.9.
  world.RunFrames(10, kStep);
  EXPECT_LT(box->transform().position().y, 2.9f);
  world.RunFrames(140, kStep);
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.02f);
  EXPECT_LT(box->velocity().magnitude(), 0.05f);
  // Falling asleep takes a spell of low speed, so the box gets 5 more seconds at rest.
  world.RunFrames(250, kStep);
  EXPECT_TRUE(box->IsSleeping());
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsWorldTest, EachFixedStepIsOnePhysicsStep) {
  Rigidbody* box = Box({0, 10, 0});
  world.Step(0.05);  // two fixed steps, 0.01 s carried over
  // Each step adds 9.81 * 0.02 m/s, so the speed tells how many steps have run: two give 0.3924.
  EXPECT_NEAR(box->velocity().y, -9.81f * 0.04f, 1e-5f);
  world.Step(0.01);  // the carried time completes a third
  EXPECT_NEAR(box->velocity().y, -9.81f * 0.06f, 1e-5f);
  // With time scaled to zero no fixed step comes due, so the speed stays at its three-step value.
  world.SetTimeScale(0);
  world.RunFrames(5, kStep);
  EXPECT_NEAR(box->velocity().y, -9.81f * 0.06f, 1e-5f);
}

TEST_F(PhysicsWorldTest, GravityIsSettable) {
  Rigidbody* box = Box({0, 10, 0});
  physics().SetGravity({2, 0, 0});
  EXPECT_EQ(physics().gravity(), Vector3(2, 0, 0));
  world.RunFrames(50, kStep);
  // 2 m/s² over 50 * 0.02 = 1 s gives 2 m/s. The y speed is exactly zero because the new gravity
  // replaces the default instead of adding to it.
  EXPECT_NEAR(box->velocity().x, 2.0f, 1e-4f);
  EXPECT_EQ(box->velocity().y, 0.0f);
}

TEST_F(PhysicsWorldTest, CollidersOnChildrenFormTheBodysShape) {
  Ground();
  GameObject* cart = world.CreateObject("cart");
  cart->transform().SetPosition({0, 4, 0});
  cart->AddComponent<BoxCollider>();
  GameObject* wheel = world.CreateObject("wheel", &cart->transform());
  wheel->transform().SetLocalPosition({0, -1, 0});
  auto* wheelCollider = wheel->AddComponent<BoxCollider>();
  auto* rb = cart->AddComponent<Rigidbody>();
  world.RunFrames(150, kStep);
  EXPECT_EQ(wheelCollider->attachedRigidbody(), rb);
  EXPECT_NEAR(cart->transform().position().y, 1.5f, 0.03f);  // the wheel's bottom at -1.5 rests on 0
  // The wheel's collider joins the cart's body, leaving one body but three colliders: ground, cart
  // and wheel.
  EXPECT_EQ(physics().bodyCount(), 1u);
  EXPECT_EQ(physics().colliderCount(), 3u);
}

TEST_F(PhysicsWorldTest, ColliderReparentedOutOfABodyBecomesStatic) {
  Ground();
  GameObject* cart = world.CreateObject("cart");
  cart->transform().SetPosition({0, 1.5f, 0});
  cart->AddComponent<BoxCollider>();
  GameObject* wheel = world.CreateObject("wheel", &cart->transform());
  wheel->transform().SetLocalPosition({0, -1, 0});
  auto* wheelCollider = wheel->AddComponent<BoxCollider>();
  cart->AddComponent<Rigidbody>();
  world.RunFrames(50, kStep);
  EXPECT_NEAR(cart->transform().position().y, 1.5f, 0.03f);
  // Losing the wheel removes the lower box from the cart's shape, so the cart has to drop from 1.5
  // to 0.5. The wheel is put 10 m aside to keep it out of the way.
  wheel->transform().SetParent(nullptr, true);
  wheel->transform().SetPosition({10, 0.5f, 0});
  world.RunFrames(100, kStep);
  EXPECT_EQ(wheelCollider->attachedRigidbody(), nullptr);
  EXPECT_NEAR(cart->transform().position().y, 0.5f, 0.03f);  // its own box now rests on the ground
  EXPECT_NEAR(wheel->transform().position().y, 0.5f, 1e-6f);  // static: never moved by the step
}

TEST_F(PhysicsWorldTest, ColliderCentreAndScaleShapeTheBox) {
  Ground();
  Rigidbody* rb = Box({0, 4, 0});
  rb->transform().SetLocalScale({2, 2, 2});
  rb->GetComponent<BoxCollider>()->SetCenter({0, 0.5f, 0});  // bottom at 0.5 * 2 - 1 = 0 local
  world.RunFrames(150, kStep);
  EXPECT_NEAR(rb->transform().position().y, 0.0f, 0.03f);
}

TEST_F(PhysicsWorldTest, BoxesAlongPathRunTheirTopFacesThroughThePoints) {
  std::vector<StaticBox> road = BoxesAlongPath({{0, 0, 0}, {0, 0, 10}, {10, 0, 10}}, 4, 0.5f);
  ASSERT_EQ(road.size(), 2u);
  struct Expect {
    Vector3 center;
    Vector3 forward;
  };
  // Both segments are 10 m long; each centre lies at the segment's midpoint, lowered by half the
  // 0.5 thickness.
  const Expect expected[] = {{{0, -0.25f, 5}, {0, 0, 1}}, {{5, -0.25f, 10}, {1, 0, 0}}};
  for (std::size_t i = 0; i < road.size(); ++i) {
    EXPECT_NEAR(Vector3::Distance(road[i].center, expected[i].center), 0.0f, 1e-5f) << i;
    EXPECT_NEAR(Vector3::Distance(road[i].rotation * Vector3::forward(), expected[i].forward), 0.0f, 1e-5f) << i;
    EXPECT_EQ(road[i].size, Vector3(4, 0.5f, 10)) << i;
  }
  // A single point spans no segment, so there is no box.
  EXPECT_TRUE(BoxesAlongPath({{1, 1, 1}}, 4, 1).empty());
}

TEST_F(PhysicsWorldTest, StaticBoxesCarryBodiesUntilRemoved) {
  StaticGeometryId road = physics().AddStaticBoxes(BoxesAlongPath({{0, 0, 0}, {0, 0, 10}, {0, 2, 20}}, 4, 0.5f));
  EXPECT_NE(road, 0u);
  Rigidbody* box = Box({0, 2, 5});
  world.RunFrames(150, kStep);
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
  EXPECT_TRUE(physics().RemoveStaticBoxes(road));
  EXPECT_FALSE(physics().RemoveStaticBoxes(road));
  // One second of free fall is about 4.9 m, so passing -1 shows that nothing holds the box any
  // more.
  world.RunFrames(50, kStep);
  EXPECT_LT(box->transform().position().y, -1.0f);
}

// Calls Step again from inside a trigger callback.
class Reenter : public Component {
 public:
  void OnTriggerEnter(Collider&) override { world().GetService<PhysicsWorld>().Step(0.02f); }
};

TEST_F(PhysicsWorldTest, StepFromInsideAStepIsRefused) {
  GameObject* zone = world.CreateObject("zone");
  zone->AddComponent<BoxCollider>(BoxColliderDef{.isTrigger = true});
  zone->AddComponent<Reenter>();
  Rigidbody* box = Box({0, 0, 0}, RigidbodyDef{.useGravity = false});
  // AddForce does nothing on an unregistered body, so this needs the body to be registered as soon
  // as the component is added.
  box->AddForce({0, 0, 1}, ForceMode::VelocityChange);
  LogCapture capture;
  world.Step(kStep);
  EXPECT_TRUE(capture.Contains("inside a physics step"));
  // At 1 m/s one step moves the box 0.02 m; a nested step that ran would make it 0.04.
  EXPECT_NEAR(box->transform().position().z, 0.02f, 1e-6f);  // stepped once only
}

}  // namespace
}  // namespace engine
