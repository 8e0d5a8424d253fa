/*
 * Checks how the main camera is looked up, how points map between world, viewport and screen, and
 * how bad settings are handled. Make creates a camera object with a chosen tag and lens in the
 * fixture's world. The mapping is tested against hand-worked numbers in both directions and then
 * against the projection matrix, which reaches the same result by a separate route.
 */
#include "engine/camera/camera.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include "engine/core/world.h"

namespace engine {
namespace {

class CameraTest : public ::testing::Test {
 protected:
  Camera* Make(const char* tag = Camera::kMainCameraTag, CameraDef def = {}) {
    GameObject* o = world.CreateObject("cam");
    // The tag is set before the component is added, so the camera is already tagged when it is
    // enabled.
    o->SetTag(tag);
    return o->AddComponent<Camera>(def);
  }
  World world;
};

TEST_F(CameraTest, MainIsTheFirstEnabledTaggedCamera) {
  EXPECT_EQ(Camera::main(world), nullptr);
  Camera* other = Make("Untagged");
  EXPECT_EQ(Camera::main(world), nullptr);
  Camera* first = Make();
  Camera* second = Make();
  EXPECT_EQ(Camera::main(world), first);
  // Relies on the fixture's world being the current one.
  EXPECT_EQ(Camera::main(), first);  // the current world
  first->SetEnabled(false);
  EXPECT_EQ(Camera::main(world), second);
  first->SetEnabled(true);  // re-enabled: now behind the second in enable order
  EXPECT_EQ(Camera::main(world), second);
  // Deactivating the object takes second out of the lookup just as disabling the component would.
  second->gameObject().SetActive(false);
  EXPECT_EQ(Camera::main(world), first);
  world.Destroy(&first->gameObject());
  world.Step(0.02);
  EXPECT_EQ(Camera::main(world), nullptr);
  other->gameObject().SetTag(Camera::kMainCameraTag);  // the tag is read at lookup
  EXPECT_EQ(Camera::main(world), other);
}

TEST_F(CameraTest, WorldToViewportMapsTheFrustum) {
  CameraDef def;
  // The tangent of half of 90 degrees is 1, which keeps the expected values easy to work out.
  def.fieldOfView = 90;
  def.pixelWidth = 800;
  def.pixelHeight = 400;
  Camera* cam = Make(Camera::kMainCameraTag, def);
  cam->transform().SetPosition({0, 1, -10});
  struct Case {
    Vector3 world;
    Vector3 viewport;
  };
  // 5 m ahead, 90 degrees up and down span 10 m, and aspect 2 makes it 20 m across.
  for (Case c : {Case{{0, 1, -5}, {0.5f, 0.5f, 5}}, Case{{10, 1, -5}, {1.0f, 0.5f, 5}},
                 Case{{-10, 6, -5}, {0.0f, 1.0f, 5}}, Case{{2.5f, -1.5f, -5}, {0.625f, 0.25f, 5}}}) {
    // For the last case the point is 2.5 m right and 2.5 m down at 5 m: x = (2.5 / 5 / 2 + 1) / 2
    // = 0.625 and y = (-2.5 / 5 + 1) / 2 = 0.25.
    ExpectNear(cam->WorldToViewportPoint(c.world), c.viewport, 1e-4f);
    ExpectNear(cam->ViewportToWorldPoint(c.viewport), c.world, 1e-3f);
  }
  ExpectNear(cam->WorldToScreenPoint({10, 1, -5}), {800, 200, 5}, 1e-2f);
  // Pixel (200, 300) is viewport (0.25, 0.75), which at 5 m is 5 m left and 2.5 m up from a camera
  // at height 1.
  ExpectNear(cam->ScreenToWorldPoint({200, 300, 5}), {-5, 3.5f, -5}, 1e-3f);
  EXPECT_LT(cam->WorldToViewportPoint({0, 1, -20}).z, 0.0f);  // behind the camera

  // Turned right by 90 degrees the camera looks along +x, and +z is on its left.
  cam->transform().SetRotation(Quaternion::Euler(0, 90, 0));
  ExpectNear(cam->WorldToViewportPoint({5, 1, -10}), {0.5f, 0.5f, 5}, 1e-4f);
  EXPECT_LT(cam->WorldToViewportPoint({5, 1, -8}).x, 0.5f);
}

TEST_F(CameraTest, ProjectionMatchesTheViewportMapping) {
  Camera* cam = Make();
  cam->transform().SetPosition({3, 2, 1});
  cam->transform().SetRotation(Quaternion::Euler(20, 30, 0));
  Vector3 p{5, 1, 12};
  // The right-hand matrix applies first: world to camera, then camera to clip space.
  Matrix4x4 clip = cam->projectionMatrix() * cam->worldToCameraMatrix();
  Vector3 ndc = clip.MultiplyPoint(p);
  float depth = cam->worldToCameraMatrix().MultiplyPoint(p).z;
  Vector3 vp = cam->WorldToViewportPoint(p);
  EXPECT_NEAR((ndc.x + 1) * 0.5f, vp.x, 1e-4f);
  EXPECT_NEAR((ndc.y + 1) * 0.5f, vp.y, 1e-4f);
  EXPECT_GT(ndc.z, -1.0f);  // between the clip planes
  EXPECT_LT(ndc.z, 1.0f);
  EXPECT_NEAR(vp.z, depth, 1e-5f);
}

TEST_F(CameraTest, SettingsRejectUnusableValues) {
  Camera* cam = Make();
  // Near beyond far is refused and both old values stay.
  cam->SetClipPlanes(5, 1);
  EXPECT_FLOAT_EQ(cam->nearClipPlane(), 0.3f);
  cam->SetClipPlanes(0.1f, 50);
  EXPECT_FLOAT_EQ(cam->farClipPlane(), 50.0f);
  // One bad dimension rejects the whole call, so the width keeps its default.
  cam->SetPixelSize(0, 100);
  EXPECT_EQ(cam->pixelWidth(), 1080);
  // Unlike the two setters above, this one clamps instead of ignoring the value.
  cam->SetFieldOfView(400);
  EXPECT_FLOAT_EQ(cam->fieldOfView(), 179.0f);
}

}  // namespace
}  // namespace engine
