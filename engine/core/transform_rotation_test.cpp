#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/test_support.h"
#include "engine/core/world.h"

namespace engine {
namespace {

class TransformRotationTest : public ::testing::Test {
 protected:
  World world;
  Transform& t = world.CreateObject("t")->transform();
};

TEST_F(TransformRotationTest, TurnsFollowTheLeftHandRule) {
  struct Case {
    Vector3 axis;
    Vector3 probe;  // a local direction
    Vector3 turned; // where +90 degrees takes it, in world space
  };
  const Case cases[] = {
      {Vector3::up(), Vector3::forward(), Vector3::right()},    // yaw
      {Vector3::right(), Vector3::forward(), -Vector3::up()},   // pitch
      {Vector3::forward(), Vector3::right(), Vector3::up()},    // roll
  };
  for (Space space : {Space::Self, Space::World}) {
    for (const Case& c : cases) {
      t.SetRotation(Quaternion::identity());
      t.Rotate(c.axis, 90, space);
      ExpectNear(t.TransformDirection(c.probe), c.turned);
    }
  }
}

TEST_F(TransformRotationTest, OwnAxesAndWorldAxesDifferOnceTurned) {
  // Yawed 90 degrees: forward points along world +x, its own right along world -z.
  Transform& w = world.CreateObject("w")->transform();
  t.Rotate(Vector3::up(), 90);
  w.Rotate(Vector3::up(), 90);
  w.Rotate(Vector3::right(), 90, Space::World);  // about world x, its forward: it stays
  ExpectNear(w.forward(), Vector3::right());
  ExpectNear(w.up(), Vector3::forward());
  t.Rotate(Vector3::right(), 90, Space::Self);  // about its own right: it pitches down
  ExpectNear(t.forward(), -Vector3::up());

  // Euler turns apply z, x, y like Quaternion::Euler, about its own or world axes.
  Transform& a = world.CreateObject("a")->transform();
  a.SetEulerAngles({0, 90, 0});
  a.Rotate(Vector3(90, 0, 0));
  ExpectNear(a.forward(), -Vector3::up());
  a.SetEulerAngles({0, 90, 0});
  a.Rotate(Vector3(90, 0, 0), Space::World);
  ExpectNear(a.forward(), Vector3::right());
}

TEST_F(TransformRotationTest, WorldTurnsOfAChildRespectItsTurnedParent) {
  Transform& parent = world.CreateObject("parent")->transform();
  parent.SetEulerAngles({0, 90, 0});
  t.SetParent(&parent, false);
  t.Rotate(Vector3::up(), 90, Space::World);
  ExpectNear(t.forward(), -Vector3::forward());  // 90 + 90 degrees of yaw
  ExpectNear(parent.forward(), Vector3::right()); // the parent stays
  t.Rotate(Vector3::forward(), 90, Space::Self);  // its own roll: up goes where its left was
  ExpectNear(t.forward(), -Vector3::forward());
  ExpectNear(t.up(), Vector3::right());
}

TEST_F(TransformRotationTest, RotateAroundMovesAndTurnsAboutAPoint) {
  t.SetPosition({2, 0, 0});
  t.RotateAround({1, 0, 0}, Vector3::up(), 90);
  ExpectNear(t.position(), {1, 0, -1});
  ExpectNear(t.forward(), Vector3::right());
  t.RotateAround({1, 0, 0}, Vector3::up(), -90);
  ExpectNear(t.position(), {2, 0, 0});
  ExpectNear(t.forward(), Vector3::forward());

  // Under a moved and turned parent the point and axis are still world ones.
  Transform& parent = world.CreateObject("parent")->transform();
  parent.SetPosition({0, 5, 0});
  parent.SetEulerAngles({0, 0, 90});
  Transform& c = world.CreateObject("c", &parent)->transform();
  c.SetPosition({0, 5, 3});
  c.RotateAround({0, 5, 0}, Vector3::up(), 90);
  ExpectNear(c.position(), {3, 5, 0});
}

TEST_F(TransformRotationTest, ManySmallTurnsStayUnitAndBadInputChangesNothing) {
  for (int i = 0; i < 3600; ++i) t.Rotate(Vector3(1, 1, 0), 0.1f);  // a wheel turning every frame
  Quaternion q = t.localRotation();
  EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
  EXPECT_LT(Quaternion::Angle(q, Quaternion::identity()), 0.1f);  // a whole turn

  t.SetEulerAngles({10, 20, 30});
  t.SetPosition({1, 2, 3});
  const Quaternion before = t.rotation();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  t.Rotate(Vector3::zero(), 45);
  t.Rotate(Vector3::up(), nan, Space::World);
  t.Rotate(Vector3(0, std::numeric_limits<float>::infinity(), 0));
  t.RotateAround({0, 0, 0}, Vector3::up(), nan);
  t.RotateAround({0, 0, 0}, Vector3::zero(), 90);
  EXPECT_EQ(t.rotation(), before);
  EXPECT_EQ(t.position(), Vector3(1, 2, 3));
}

}  // namespace
}  // namespace engine
