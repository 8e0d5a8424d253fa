#include "app/varnhold/pilot.h"

#include <algorithm>
#include <cmath>

#include "engine/spline/spline.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/ui/tutorial_controller.h"

namespace varnhold {

using Game::Scripts::Driving::VehicleAnimController;
using Game::Scripts::UI::Tutorials::TutorialController;
using Game::Scripts::UI::Tutorials::TutorialType;

void Pilot::SetPressed(engine::World& world, bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  const engine::Screen& screen = world.GetService<engine::Screen>();
  engine::Vector2 centre(static_cast<float>(screen.width()) * 0.5f, static_cast<float>(screen.height()) * 0.5f);
  engine::EventSystem& events = world.GetService<engine::EventSystem>();
  if (pressed) {
    events.PointerDown(0, centre, true);
  } else {
    events.PointerUp(0, centre, true);
  }
}

void Pilot::Fly(engine::World& world) {
  VehicleAnimController* vehicle = world.FindObjectOfType<VehicleAnimController>();
  if (!vehicle || vehicle->RolledOver()) {
    SetPressed(world, false);
    return;
  }
  if (tapFrames_ > 0) {  // a tap: down for one frame, up the next
    if (--tapFrames_ == 0) SetPressed(world, false);
    return;
  }
  TutorialController* tutorials = world.FindObjectOfType<TutorialController>();
  auto* active = tutorials ? tutorials->ActiveTutorial() : nullptr;
  bool tapAsked = active && active->GetComponent<Game::Scripts::UI::Tutorials::TapTutorial>();
  if (!vehicle->IsStarted() || tapAsked) {
    SetPressed(world, true);
    tapFrames_ = 1;
    return;
  }
  engine::SplineFollower* follower = vehicle->SplineController();
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!road || def_.reckless) {
    SetPressed(world, false);
    return;
  }
  // The slide a curve asks for grows with the speed squared times the turn per metre.
  float speed = std::max(follower->speed(), vehicle->TargetSpeed());
  float here = follower->distance();
  float ahead = std::max(10.0f, speed * def_.lookAheadSeconds);
  float sharpest = 0;
  for (float d = here; d < here + ahead; d += 2.0f) {
    engine::Vector3 a = road->GetTangentAtDistance(d), b = road->GetTangentAtDistance(d + 2.0f);
    sharpest = std::max(sharpest, engine::Vector3::Angle(a, b) * engine::kDeg2Rad / 2.0f);
  }
  float dt = world.time().fixedDeltaTime;
  float slide = vehicle->_overallAnimFactor * 0.5f * sharpest * speed * speed * dt * dt * vehicle->_roadSlipAnimFactor;
  SetPressed(world, slide > def_.brakeSlide);
}

}  // namespace varnhold
