#include "engine/camera/virtual_camera.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include <cmath>

#include "engine/camera/camera_brain.h"
#include "engine/core/world.h"

namespace engine {
namespace {

constexpr double kFrame = 0.02;

class VirtualCameraTest : public ::testing::Test {
 protected:
  VirtualCameraTest() {
    target = world.CreateObject("vehicle");
    target->transform().SetPosition({10, 0, 20});
  }
  VirtualCamera* Make(VirtualCameraDef def = {}) { return world.CreateObject("vcam")->AddComponent<VirtualCamera>(def); }

  World world;
  GameObject* target;
};

TEST_F(VirtualCameraTest, FollowOffsetByFollowSpace) {
  // The target drives downhill (pitch 20) on a road turned right (yaw 90) and has rolled over.
  target->transform().SetRotation(Quaternion::Euler(20, 90, 90));
  const Vector3 offset{0, 5, -10};
  struct Case {
    FollowSpace space;
    Vector3 expected;
  };
  const Quaternion full = Quaternion::Euler(20, 90, 90);
  for (Case c : {Case{FollowSpace::kTargetHeading, Vector3{10, 0, 20} + Vector3{-10, 5, 0}},
                 Case{FollowSpace::kTargetLocal, Vector3{10, 0, 20} + full * offset},
                 Case{FollowSpace::kWorld, Vector3{10, 5, 10}}}) {
    VirtualCameraDef def;
    def.followOffset = offset;
    def.followSpace = c.space;
    VirtualCamera* v = Make(def);
    v->SetFollow(target);
    world.Step(kFrame);
    ExpectNear(v->transform().position(), c.expected, 1e-4f);
  }
}

TEST_F(VirtualCameraTest, LookAtFacesTheTargetWithWorldUp) {
  VirtualCameraDef def;
  def.lookAtOffset = {0, 2, 0};
  VirtualCamera* v = Make(def);
  v->transform().SetPosition({10, 2, 0});
  v->SetLookAt(&target->transform());
  world.Step(kFrame);
  ExpectNear(v->transform().forward(), {0, 0, 1}, 1e-5f);  // (10, 2, 20) straight ahead
  ExpectNear(v->transform().up(), {0, 1, 0}, 1e-5f);

  // Following and looking at the same target: the shot looks down at it from behind.
  v->SetFollow(target);
  v->SetLookAtOffset({});
  world.Step(kFrame);
  Vector3 toTarget = (target->transform().position() - v->transform().position()).normalized();
  ExpectNear(v->transform().forward(), toTarget, 1e-5f);
  EXPECT_LT(v->transform().forward().y, 0.0f);
}

TEST_F(VirtualCameraTest, WithoutTargetsThePoseStaysAsPlaced) {
  VirtualCamera* v = Make();
  v->transform().SetPosition({1, 2, 3});
  v->transform().SetRotation(Quaternion::Euler(0, 45, 0));
  world.RunFrames(3, kFrame);
  ExpectNear(v->transform().position(), {1, 2, 3}, 0);
  ExpectNear(v->transform().forward(), Quaternion::Euler(0, 45, 0) * Vector3::forward(), 1e-6f);

  // A target that is destroyed leaves the shot where it last was.
  v->SetFollow(target);
  v->SetLookAt(target);
  world.Step(kFrame);
  Vector3 at = v->transform().position();
  Quaternion facing = v->transform().rotation();
  world.Destroy(target);
  world.Step(kFrame);
  world.RunFrames(3, kFrame);
  EXPECT_EQ(v->follow(), nullptr);
  EXPECT_EQ(v->lookAt(), nullptr);
  ExpectNear(v->transform().position(), at, 1e-5f);
  EXPECT_NEAR(Quaternion::Angle(v->transform().rotation(), facing), 0.0f, 1e-3f);
}

TEST_F(VirtualCameraTest, DampingClosesTheGapExponentially) {
  VirtualCameraDef def;
  def.followSpace = FollowSpace::kWorld;
  def.followOffset = {};
  def.positionDamping = 0.5f;
  VirtualCamera* v = Make(def);
  v->SetFollow(target);
  world.Step(kFrame);  // the first update after an enable jumps to the target
  ExpectNear(v->transform().position(), {10, 0, 20}, 1e-5f);
  target->transform().SetPosition({10, 0, 30});
  world.RunFrames(25, kFrame);  // 0.5 s: one time constant
  EXPECT_NEAR(v->transform().position().z, 30 - 10 * std::exp(-1.0f), 1e-3f);
  world.RunFrames(250, kFrame);
  EXPECT_NEAR(v->transform().position().z, 30.0f, 1e-3f);

  // Re-enabled after the target moved on: it jumps instead of sweeping across.
  v->SetEnabled(false);
  target->transform().SetPosition({-50, 0, 0});
  v->SetEnabled(true);
  world.Step(kFrame);
  ExpectNear(v->transform().position(), {-50, 0, 0}, 1e-5f);
}

}  // namespace
}  // namespace engine
