/*
 * Checks which trigger callbacks arrive, in what order, and when solid boxes hold a body up. Tests
 * place boxes in a real World, advance it in steps of kStep and compare a text log or a resting
 * height. The fixture's boxes share one log, which ContactLog fills during a step and Take
 * empties, so an expectation covers just the callbacks since the last Take. The two tests that
 * loop over whole scenarios build a World and a log for each case, so nothing carries over.
 */
#include "engine/physics/collider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Writes "<object> enter|exit <other object>" for every trigger callback it receives.
class ContactLog : public Component {
 public:
  explicit ContactLog(Log* log) : log_(log) {}
  void OnTriggerEnter(Collider& other) override { Note("enter", other); }
  void OnTriggerExit(Collider& other) override { Note("exit", other); }

 private:
  void Note(const char* what, Collider& other) {
    log_->push_back(gameObject().name() + " " + what + " " + other.gameObject().name());
  }
  Log* log_;
};

class ColliderTest : public ::testing::Test {
 protected:
  static constexpr double kStep = 0.02;

  // A box collider object at `position`, logging its trigger callbacks.
  GameObject* Box(const std::string& name, Vector3 position, BoxColliderDef def = {}) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>(def);
    o->AddComponent<ContactLog>(&log);
    return o;
  }
  GameObject* KinematicBox(const std::string& name, Vector3 position) {
    GameObject* o = Box(name, position);
    o->AddComponent<Rigidbody>(RigidbodyDef{.isKinematic = true});
    return o;
  }
  GameObject* Trigger(Vector3 position, Vector3 size = {2, 2, 2}) {
    return Box("trigger", position, BoxColliderDef{.size = size, .isTrigger = true});
  }
  // Leaves the log empty, so a callback that is repeated in a later step shows up as a failure
  // there.
  Log Take() { return std::exchange(log, {}); }

  World world;
  Log log;
};

// The trigger is registered first and so has the lower serial, which is why its line comes first
// in each pair. At x = 4 the distance is 1 and the boxes overlap; at x = 7 it is 2 and they have
// parted. The empty steps at 5 and 6 show that a lasting overlap is not reported again.
TEST_F(ColliderTest, KinematicBoxThroughATriggerEntersAndExitsOnceOnBothObjects) {
  Trigger({5, 0, 0});
  GameObject* car = KinematicBox("car", {0, 0, 0});
  struct Move {
    float x;
    Log expected;
  };
  // Half sizes 0.5 and 1: the boxes overlap while |x - 5| < 1.5.
  const std::vector<Move> moves = {
      {3.0f, {}},
      {4.0f, {"trigger enter car", "car enter trigger"}},
      {5.0f, {}},
      {6.0f, {}},
      {7.0f, {"trigger exit car", "car exit trigger"}},
      {9.0f, {}},
  };
  for (const Move& m : moves) {
    car->transform().SetPosition({m.x, 0, 0});
    world.Step(kStep);
    EXPECT_EQ(Take(), m.expected) << "at x = " << m.x;
  }
}

// The object named "car" here is the static trigger, and "vehicle" carries the body. Half sizes 1
// and 0.5 overlap below a distance of 1.5, so -6 is clear and -1 touches. The body never moves:
// the trigger's new transform alone must be enough to find it.
TEST_F(ColliderTest, MovingStaticTriggerFindsAStillKinematicBody) {
  GameObject* car = Trigger({-6, 0, 0});
  car->SetName("car");
  KinematicBox("vehicle", {0, 0, 0});
  world.Step(kStep);
  EXPECT_TRUE(Take().empty());
  car->transform().SetPosition({-1, 0, 0});
  world.Step(kStep);
  EXPECT_EQ(Take(), (Log{"car enter vehicle", "vehicle enter car"}));
}

TEST_F(ColliderTest, TriggerContactsNeedARigidBodyOnOneSide) {
  Trigger({0, 0, 0});
  // Half sizes 1 and 0.5 at a distance of 0.5 overlap deeply, so the silence comes from the pair
  // rule and not from the positions.
  Box("wall", {0.5f, 0, 0});  // static, overlapping the trigger
  world.RunFrames(3, kStep);
  EXPECT_TRUE(Take().empty());
  GameObject* sign = Trigger({10, 0, 0});
  sign->SetName("sign");
  GameObject* moving = world.CreateObject("moving");
  moving->AddComponent<BoxCollider>(BoxColliderDef{.isTrigger = true});
  moving->AddComponent<Rigidbody>(RigidbodyDef{.isKinematic = true});
  moving->AddComponent<ContactLog>(&log);
  moving->transform().SetPosition({10.5f, 0, 0});
  world.Step(kStep);
  // Two triggers meet when one of them has a body.
  EXPECT_EQ(Take(), (Log{"sign enter moving", "moving enter sign"}));
}

TEST_F(ColliderTest, DisabledColliderProducesNoContacts) {
  struct Case {
    const char* name;
    bool disableMover;
  };
  // With half sizes of 1 on both sides, the boxes would overlap at x = 2, 3 and 4 if both
  // colliders were on. Either one being off must be enough to keep the log and the overlap list
  // empty.
  for (const Case& c : {Case{"mover's collider off", true}, Case{"trigger's collider off", false}}) {
    World w;
    Log seen;
    auto make = [&](const std::string& name, Vector3 p, bool trigger) {
      GameObject* o = w.CreateObject(name);
      o->transform().SetPosition(p);
      o->AddComponent<BoxCollider>(BoxColliderDef{.size = {2, 2, 2}, .isTrigger = trigger});
      o->AddComponent<ContactLog>(&seen);
      return o;
    };
    GameObject* trigger = make("trigger", {3, 0, 0}, true);
    GameObject* mover = make("mover", {0, 0, 0}, false);
    mover->AddComponent<Rigidbody>(RigidbodyDef{.isKinematic = true});
    (c.disableMover ? mover : trigger)->GetComponent<BoxCollider>()->SetEnabled(false);
    for (float x : {1.0f, 2.0f, 3.0f, 4.0f}) {
      mover->transform().SetPosition({x, 0, 0});
      w.Step(kStep);
    }
    EXPECT_TRUE(seen.empty()) << c.name;
    EXPECT_EQ(w.GetService<PhysicsWorld>().overlapCount(), 0u) << c.name;
  }
}

TEST_F(ColliderTest, DisabledColliderLetsABodyFallThroughTheGround) {
  Box("ground", {0, -0.5f, 0}, BoxColliderDef{.size = {20, 1, 20}});
  GameObject* box = Box("box", {0, 2, 0});
  box->AddComponent<Rigidbody>();
  box->GetComponent<BoxCollider>()->SetEnabled(false);
  // 100 steps of 0.02 s are 2 s of falling. The ground's top is at y = 0, so a height below -5
  // means the box went through it.
  world.RunFrames(100, kStep);
  EXPECT_LT(box->transform().position().y, -5.0f);
}

TEST_F(ColliderTest, ReEnabledColliderCollidesAgain) {
  Box("ground", {0, -0.5f, 0}, BoxColliderDef{.size = {20, 1, 20}});
  GameObject* box = Box("box", {0, 2, 0});
  box->AddComponent<Rigidbody>();
  auto* collider = box->GetComponent<BoxCollider>();
  // The body stays in the simulation with an empty shape while its collider is off. It falls for 5
  // steps, 0.1 s, and must get its box back before it reaches the ground.
  collider->SetEnabled(false);
  world.RunFrames(5, kStep);
  collider->SetEnabled(true);
  world.RunFrames(150, kStep);
  // The ground's top is at -0.5 + 0.5 = 0 and the box's half height is 0.5, so it rests with its
  // centre at 0.5.
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
}

TEST_F(ColliderTest, DynamicBodyAsleepInsideATriggerStaysInside) {
  Box("ground", {0, -0.5f, 0}, BoxColliderDef{.size = {20, 1, 20}});
  // The trigger spans y = 0 to 2. The box starts above it with its underside at 3.5 and comes to
  // rest inside it, so one enter and no exit is expected even after the body falls asleep.
  Trigger({0, 1, 0}, {4, 2, 4});
  GameObject* box = Box("box", {0, 4, 0});
  auto* rb = box->AddComponent<Rigidbody>();
  world.RunFrames(400, kStep);
  EXPECT_TRUE(rb->IsSleeping());
  EXPECT_EQ(Take(), (Log{"trigger enter box", "box enter trigger"}));
}

TEST_F(ColliderTest, LeavingTheSimulationEndsAnOverlapSilently) {
  Trigger({0, 0, 0});
  GameObject* car = KinematicBox("car", {0, 0, 0});
  world.Step(kStep);
  EXPECT_EQ(Take().size(), 2u);
  // Unregistering the car's collider drops the overlap at once, so the next scan has no old pair
  // to report as an exit. Registering it again gives it a new serial, and the pair counts as a new
  // enter.
  car->SetActive(false);
  world.RunFrames(2, kStep);
  EXPECT_TRUE(Take().empty());
  car->SetActive(true);
  world.Step(kStep);
  EXPECT_EQ(Take(), (Log{"trigger enter car", "car enter trigger"}));
}

// Destroys the object it touches from inside its own trigger callback.
class Crusher : public Component {
 public:
  explicit Crusher(bool immediate, Log* log) : immediate_(immediate), log_(log) {}
  void OnTriggerEnter(Collider& other) override {
    log_->push_back("crush " + other.gameObject().name());
    // Both ways of removal must end the delivery: the other collider's handle may already be
    // empty, or its object may still exist but be marked as being destroyed.
    if (immediate_) {
      world().DestroyImmediate(&other.gameObject());
    } else {
      world().Destroy(&other.gameObject());
    }
  }

 private:
  bool immediate_;
  Log* log_;
};

TEST_F(ColliderTest, DestroyingDuringATriggerCallbackSkipsTheDestroyedObject) {
  for (bool immediate : {false, true}) {
    World w;
    Log seen;
    GameObject* trigger = w.CreateObject("trigger");
    trigger->AddComponent<BoxCollider>(BoxColliderDef{.size = {4, 4, 4}, .isTrigger = true});
    trigger->AddComponent<Crusher>(immediate, &seen);
    trigger->AddComponent<ContactLog>(&seen);  // a second listener: the crushed car is gone for it
    auto car = [&](const std::string& name, float x) {
      GameObject* o = w.CreateObject(name);
      o->transform().SetPosition({x, 0, 0});
      o->AddComponent<BoxCollider>();
      o->AddComponent<Rigidbody>(RigidbodyDef{.isKinematic = true});
      o->AddComponent<ContactLog>(&seen);
      return o;
    };
    // Handles, not raw pointers, so that the checks after the step can ask whether the cars still
    // exist.
    Handle<GameObject> a = car("a", -1);
    Handle<GameObject> b = car("b", 1);
    // The Crusher was added before the trigger's ContactLog, so it runs first. By the time the
    // second listener's turn comes the car is no longer live, and the car's own side of the event
    // is dropped for the same reason.
    w.Step(kStep);
    // The trigger crushes each car in turn; a crushed car hears nothing more.
    EXPECT_EQ(seen, (Log{"crush a", "crush b"})) << (immediate ? "immediate" : "deferred");
    EXPECT_FALSE(a) << immediate;
    EXPECT_FALSE(b) << immediate;
    w.RunFrames(2, kStep);
    EXPECT_EQ(w.GetService<PhysicsWorld>().overlapCount(), 0u);
  }
}

TEST_F(ColliderTest, BoxMovingFromOneTriggerIntoAnotherInOneStepExitsBeforeItEnters) {
  Box("A", {0, 0, 0}, BoxColliderDef{.size = {2, 2, 2}, .isTrigger = true});
  Box("B", {10, 0, 0}, BoxColliderDef{.size = {2, 2, 2}, .isTrigger = true});
  GameObject* car = KinematicBox("car", {0, 0, 0});
  world.Step(kStep);
  EXPECT_EQ(Take(), (Log{"A enter car", "car enter A"}));
  // The jump ends one overlap and starts another in the same step. Exits are queued ahead of
  // enters, so listeners hear that A was left before B was entered.
  car->transform().SetPosition({10, 0, 0});
  world.Step(kStep);
  EXPECT_EQ(Take(), (Log{"A exit car", "car exit A", "B enter car", "car enter B"}));
}

TEST_F(ColliderTest, TriggerBecomingSolidStopsAFallingBox) {
  GameObject* floor = Box("floor", {0, -0.5f, 0}, BoxColliderDef{.size = {20, 1, 20}, .isTrigger = true});
  GameObject* box = Box("box", {0, 3, 0});
  box->AddComponent<Rigidbody>();
  world.RunFrames(5, kStep);
  // The flag change has to rebuild the floor's Bullet object with contact response while the box
  // is still in the air, after 0.1 s of falling.
  floor->GetComponent<BoxCollider>()->SetTrigger(false);
  world.RunFrames(150, kStep);
  EXPECT_NEAR(box->transform().position().y, 0.5f, 0.03f);
}

TEST_F(ColliderTest, TriggerOnAChildReportsToTheBodysObjectToo) {
  Trigger({0, 0, 0}, {1, 1, 1});
  GameObject* truck = world.CreateObject("truck");
  truck->transform().SetPosition({5, 0, 0});
  truck->AddComponent<Rigidbody>(RigidbodyDef{.isKinematic = true});
  truck->AddComponent<ContactLog>(&log);
  GameObject* bumper = world.CreateObject("bumper", &truck->transform());
  // The bumper's world x is 5 - 1 = 4. Half sizes of 0.5 on both sides overlap below a distance of
  // 1, so the first step is silent and x = 0.5 touches. The truck has no collider and is told
  // because its body owns the bumper.
  bumper->transform().SetLocalPosition({-1, 0, 0});
  auto* collider = bumper->AddComponent<BoxCollider>();
  bumper->AddComponent<ContactLog>(&log);
  world.Step(kStep);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(collider->attachedRigidbody(), truck->GetComponent<Rigidbody>());
  truck->transform().SetPosition({1.5f, 0, 0});  // bumper at 0.5: overlapping
  world.Step(kStep);
  EXPECT_EQ(Take(), (Log{"trigger enter bumper", "bumper enter trigger", "truck enter trigger"}));
}

}  // namespace
}  // namespace engine
