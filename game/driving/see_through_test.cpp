// See-through scenery and slow-down signs in a small world under the manual clock.

#include "game/driving/see_through.h"

#include <gtest/gtest.h>

#include "engine/camera/virtual_camera.h"
#include "engine/physics/collider.h"
#include "game/driving/driving_test_support.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/ui/play_panels.h"

namespace Game::Scripts::Driving {
namespace {

// Builds a controller, a camera and two distinct materials, so a swap can be recognised by
// comparing material pointers.
class SeeThroughTest : public DrivingWorld {
 protected:
  SeeThroughTest() {
    controller = world.CreateObject("TransparencyController")->AddComponent<TransparencyController>();
    engine::GameObject* cam = world.CreateObject("Cam");
    camera = cam->AddComponent<engine::VirtualCamera>();
    opaque = std::make_shared<engine::Material>();
    glass = std::make_shared<engine::Material>();
  }
  TransparencyBehaviour* Scenery(engine::Vector3 at) {
    engine::GameObject* o = world.CreateObject("Tree");
    // Placed before the behaviour is added, because its Awake reads the position once.
    o->transform().SetPosition(at);
    auto* r = o->AddComponent<engine::MeshRenderer>();
    r->material = opaque;
    auto* b = o->AddComponent<TransparencyBehaviour>();
    b->_renderer = r;
    b->_opaqueMaterial = opaque;
    b->_transparentMaterial = glass;
    return b;
  }
  // Calls the handler directly instead of raising LevelBehaviour's event, so no level is needed.
  void Select() {
    VehicleCamPair pair;
    pair.Camera = camera;
    controller->OnVehicleSelected(pair);
  }
  engine::Material* MaterialOf(TransparencyBehaviour* b) { return b->_renderer->material.get(); }
  void Frames(int n) { world.RunFrames(n, 1.0 / 50); }

  TransparencyController* controller = nullptr;
  engine::VirtualCamera* camera = nullptr;
  std::shared_ptr<engine::Material> opaque, glass;
};

TEST_F(SeeThroughTest, NearerThanTheDistanceTurnsSeeThroughForHalfARealSecondOnce) {
  // At height 30 the straight-line distance to the near tree is over 31, so the swap below proves
  // that only x and z are compared.
  camera->transform().SetPosition({0, 30, 0});  // height does not count
  TransparencyBehaviour* near = Scenery({9.9f, 0, 0});
  TransparencyBehaviour* edge = Scenery({0, 0, 10});
  Select();
  Frames(1);
  EXPECT_EQ(MaterialOf(near), glass.get());
  EXPECT_EQ(MaterialOf(edge), opaque.get()) << "exactly at the distance stays opaque";
  // With game time stopped, the material can return only if the half-second delay runs on unscaled
  // time.
  world.SetTimeScale(0);  // real time
  // 24 frames of 0.02 s make 0.48 s, just short of the half second; the two further frames bring
  // it to 0.52 s.
  world.RunFrames(24, 1.0 / 50);
  EXPECT_EQ(MaterialOf(near), glass.get());
  world.RunFrames(2, 1.0 / 50);
  EXPECT_EQ(MaterialOf(near), opaque.get());
  world.SetTimeScale(1);
  // The camera leaves and comes back: the object has reacted for this level.
  camera->transform().SetPosition({100, 0, 0});
  Frames(2);
  // Back at x = 1 the camera is 8.9 from the near tree, well within its distance of 10, so what
  // keeps it opaque is the flag and not the range.
  camera->transform().SetPosition({1, 0, 0});
  Frames(2);
  EXPECT_EQ(MaterialOf(near), opaque.get());
  // The flag records that the object has reacted, so it stays true after the opaque material is
  // back.
  EXPECT_TRUE(near->isTransparent());
}

TEST_F(SeeThroughTest, TheCameraPositionFreezesWhenTheLevelCompletes) {
  camera->transform().SetPosition({5, 0, 7});
  Select();
  // World z arrives as the vector's y. No frame has run yet, so this also checks that selection
  // samples the camera at once.
  EXPECT_EQ(controller->camPosition(), engine::Vector2(5, 7));
  controller->OnLevelCompleted(true);
  camera->transform().SetPosition({50, 0, 70});
  Frames(2);
  EXPECT_EQ(controller->camPosition(), engine::Vector2(5, 7));
}

TEST_F(SeeThroughTest, ASignWarnsAVehicleOnItsWheelsAndNotOneThatRolledOver) {
  engine::GameObject* line = world.CreateObject("Notification");
  engine::GameObject* text = world.CreateObject("Text");
  text->transform().SetParent(&line->transform());
  auto* t = text->AddComponent<engine::Text>();
  // The text starts hidden, so its becoming active shows that the sign called Show.
  text->SetActive(false);
  auto* note = line->AddComponent<UINotification>();
  note->_txtNotification = t;
  auto* sign = world.CreateObject("Sign")->AddComponent<SlowSignBehaviour>();

  engine::GameObject* truck = content->Instantiate("Vehicles/Truck");
  ASSERT_TRUE(truck);
  auto* vehicle = truck->GetComponentInChildren<VehicleAnimController>();
  auto* body = truck->GetComponentInChildren<engine::Collider>();
  ASSERT_TRUE(vehicle && body);

  vehicle->RollAnim(true);
  // Guards the case below: were the truck not marked as rolled over, a silent sign would prove
  // nothing.
  ASSERT_TRUE(vehicle->RolledOver());
  sign->OnTriggerEnter(*body);
  EXPECT_FALSE(text->activeSelf()) << "nothing after a roll-over";

  // A fresh truck is needed because the first one stays rolled over. The trigger is again called
  // by hand, without running physics.
  engine::GameObject* other = content->Instantiate("Vehicles/Truck");
  sign->OnTriggerEnter(*other->GetComponentInChildren<engine::Collider>());
  EXPECT_TRUE(text->activeSelf());
  EXPECT_EQ(t->text, "Slow Down!!!");
}

}  // namespace
}  // namespace Game::Scripts::Driving
