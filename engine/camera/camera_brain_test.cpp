/*
 * Checks which virtual camera goes live and what the main camera then does, by stepping a small
 * world and reading the camera's transform. The fixture supplies one tagged main camera, and Make
 * adds virtual cameras without targets, each at its own position, so the output position tells
 * which shot won. Changes to priority, enabling or tags show up in liveCamera() only after the
 * next Step, so the tests step before they check it.
 */
#include "engine/camera/camera_brain.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include <utility>
#include <vector>

#include "engine/camera/camera.h"
#include "engine/camera/virtual_camera.h"

namespace engine {
namespace {

// Seconds per frame: 25 frames make 0.5 s, which the blend test counts on.
constexpr double kFrame = 0.02;

class CameraBrainTest : public ::testing::Test {
 protected:
  CameraBrainTest() {
    GameObject* o = world.CreateObject("Main Camera");
    o->SetTag(Camera::kMainCameraTag);
    camera = o->AddComponent<Camera>();
    // No virtual camera in these tests sits at height 100, so finding the camera here proves that
    // nothing drove it.
    camera->transform().SetPosition({0, 100, 0});
  }
  // A virtual camera placed at `at` (no targets, so it holds that pose).
  VirtualCamera* Make(int priority, Vector3 at) {
    VirtualCameraDef def;
    def.priority = priority;
    VirtualCamera* v = world.CreateObject("vcam")->AddComponent<VirtualCamera>(def);
    v->transform().SetPosition(at);
    return v;
  }
  CameraBrain& brain() { return world.GetService<CameraBrain>(); }
  Vector3 CameraAt() const { return camera->transform().position(); }

  World world;
  Camera* camera;
};

TEST_F(CameraBrainTest, HighestPriorityWins) {
  VirtualCamera* low = Make(5, {1, 0, 0});
  VirtualCamera* high = Make(20, {2, 0, 0});
  Make(10, {3, 0, 0});
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), high);
  EXPECT_TRUE(high->isLive());
  EXPECT_FALSE(low->isLive());
  // Tolerance 0 works because without a blend the position is copied, not computed.
  ExpectNear(CameraAt(), {2, 0, 0}, 0);
  low->SetPriority(30);  // read again every late update
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), low);
  ExpectNear(CameraAt(), {1, 0, 0}, 0);
}

TEST_F(CameraBrainTest, TiesGoToTheMostRecentlyEnabled) {
  VirtualCamera* a = Make(10, {1, 0, 0});
  VirtualCamera* b = Make(10, {2, 0, 0});
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), b);
  // Switching off and on again gives a a higher serial than b, which reverses the tie.
  a->SetEnabled(false);
  a->SetEnabled(true);
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), a);
  // Activating the object counts as enabling (the end sequences switch their camera on so).
  b->gameObject().SetActive(false);
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), a);
  b->gameObject().SetActive(true);
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), b);
  ExpectNear(CameraAt(), {2, 0, 0}, 0);
}

TEST_F(CameraBrainTest, DisabledInactiveAndDestroyedCamerasDoNotCount) {
  VirtualCamera* top = Make(50, {5, 0, 0});
  VirtualCamera* mid = Make(40, {4, 0, 0});
  VirtualCamera* low = Make(30, {3, 0, 0});
  // Disabled before the first step, so the highest priority never gets to be live.
  top->SetEnabled(false);
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), mid);
  GameObject* parent = world.CreateObject("rig");
  mid->transform().SetParent(&parent->transform());
  parent->SetActive(false);  // inactive through its parent
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), low);
  // With top disabled and mid inactive, destroying low leaves no candidate at all.
  world.Destroy(&low->gameObject());
  world.Step(kFrame);
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), nullptr);
  ExpectNear(CameraAt(), {3, 0, 0}, 0);  // left where the last shot put it
}

TEST_F(CameraBrainTest, NoVirtualCameraLeavesTheCameraUntouched) {
  camera->transform().SetRotation(Quaternion::Euler(10, 20, 0));
  // Differs from the default of 60, so a reset to the default would be noticed too.
  camera->SetFieldOfView(42);
  world.RunFrames(5, kFrame);
  ExpectNear(CameraAt(), {0, 100, 0}, 0);
  EXPECT_NEAR(Quaternion::Angle(camera->transform().rotation(), Quaternion::Euler(10, 20, 0)), 0.0f, 1e-4f);
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 42.0f);
  VirtualCamera* off = Make(10, {1, 1, 1});
  // A registered but disabled virtual camera must have no more effect than having none.
  off->SetEnabled(false);
  world.RunFrames(5, kFrame);
  ExpectNear(CameraAt(), {0, 100, 0}, 0);
}

TEST_F(CameraBrainTest, DrivesTheMainCameraFromFollowAndLookAt) {
  GameObject* vehicle = world.CreateObject("vehicle");
  vehicle->transform().SetPosition({0, 0, 50});
  VirtualCameraDef def;
  def.followOffset = {0, 4, -8};
  def.fieldOfView = 50;
  VirtualCamera* v = world.CreateObject("vcam")->AddComponent<VirtualCamera>(def);
  v->SetFollow(vehicle);
  v->SetLookAt(vehicle);
  world.Step(kFrame);
  // The vehicle is not rotated, so the offset applies as it stands: z = 50 - 8 = 42 and y = 4.
  ExpectNear(CameraAt(), {0, 4, 42}, 1e-4f);
  // From (0, 4, 42) to the vehicle at (0, 0, 50) the direction is (0, -4, 8).
  ExpectNear(camera->transform().forward(), Vector3{0, -4, 8}.normalized(), 1e-5f);
  EXPECT_FLOAT_EQ(camera->fieldOfView(), 50.0f);
  // Moved during the frame, even in a late update: the camera shows where the vehicle is now.
  vehicle->transform().SetPosition({0, 0, 60});
  world.Step(kFrame);
  ExpectNear(CameraAt(), {0, 4, 52}, 1e-4f);

  // Its follow target destroyed, the shot stays live and holds its last pose.
  world.Destroy(vehicle);
  // The follow handle now reads null, so the shot keeps its own position instead of following; it
  // is still enabled and so still wins.
  world.RunFrames(3, kFrame);
  EXPECT_EQ(brain().liveCamera(), v);
  ExpectNear(CameraAt(), {0, 4, 52}, 1e-4f);
}

TEST_F(CameraBrainTest, WithoutAMainCameraNothingIsDriven) {
  // Selection does not depend on an output: the virtual camera goes live although there is no main
  // camera to move.
  camera->gameObject().SetTag("Untagged");
  VirtualCamera* v = Make(10, {7, 0, 0});
  world.Step(kFrame);
  EXPECT_EQ(brain().liveCamera(), v);
  ExpectNear(CameraAt(), {0, 100, 0}, 0);
}

TEST_F(CameraBrainTest, BlendEasesToTheNewShotAndReportsTheSwitch) {
  std::vector<std::pair<VirtualCamera*, VirtualCamera*>> switches;
  // Added before the first step, so the change from no camera to road is recorded as well.
  brain().onCameraActivated.Add([&](VirtualCamera* now, VirtualCamera* before) { switches.emplace_back(now, before); });
  brain().SetDefaultBlend(1.0f);
  VirtualCamera* road = Make(10, {0, 0, 0});
  world.Step(kFrame);  // the first shot cuts in
  ExpectNear(CameraAt(), {0, 0, 0}, 0);
  VirtualCamera* site = Make(20, {10, 0, 0});
  // The first of these frames both switches to site and advances the blend, so 25 * 0.02 = 0.5 s
  // have passed and x is 0 + 10 * 0.5 = 5.
  world.RunFrames(25, kFrame);  // 0.5 s of a 1 s blend: halfway by the smooth curve
  EXPECT_TRUE(brain().isBlending());
  EXPECT_NEAR(CameraAt().x, 5.0f, 1e-3f);
  // Frame 50 reaches the full second, where the blend must end exactly on the shot and clear its
  // flag.
  world.RunFrames(25, kFrame);
  EXPECT_FALSE(brain().isBlending());
  ExpectNear(CameraAt(), {10, 0, 0}, 1e-4f);
  using Switch = std::pair<VirtualCamera*, VirtualCamera*>;
  // Just two events: frames in which the live camera stays the same raise none.
  EXPECT_EQ(switches, (std::vector<Switch>{{road, nullptr}, {site, road}}));
  brain().SetDefaultBlend(0);
  // With site out, road wins again and the camera is back at its position within one step.
  site->SetEnabled(false);
  world.Step(kFrame);
  ExpectNear(CameraAt(), {0, 0, 0}, 0);  // without a blend the switch is a cut
}

}  // namespace
}  // namespace engine
