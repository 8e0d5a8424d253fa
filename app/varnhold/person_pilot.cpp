#include "app/varnhold/person_pilot.h"

#include <algorithm>
#include <cmath>

#include "engine/camera/camera.h"
#include "engine/spline/spline_follower.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/traffic/car_spawn_behaviour.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/traffic/traffic_light_controller.h"
#include "game/ui/play_panels.h"
#include "game/ui/tutorial_controller.h"

namespace varnhold {

using Game::Scripts::Driving::VehicleAnimController;
using Game::Scripts::Traffic::ObstacleCarBehaviour;
using Game::Scripts::Traffic::TrafficLightController;
using Game::Scripts::Traffic::TrafficLightStatus;

namespace {

// The truck's centre to its nose plus half a car's width: where the nose meets a lane, metres.
constexpr float kNoseToLane = 3.1f + 1.05f;
// Past the lane by this much the crossing is behind the truck.
constexpr float kPastLane = 8.0f;

bool OnScreen(const engine::Camera& camera, engine::Vector3 p) {
  engine::Vector3 v = camera.WorldToViewportPoint(p);
  return v.z > camera.nearClipPlane() && v.z < camera.farClipPlane() && v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1;
}

}  // namespace

void PersonPilot::SetPressed(engine::World& world, bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  PressScreenCentre(world, pressed);
}

PersonPilot::Sight PersonPilot::Look(engine::World& world) {
  Sight s;
  s.at = world.time().time;
  VehicleAnimController* vehicle = world.FindObjectOfType<VehicleAnimController>();
  engine::SplineFollower* follower = vehicle ? vehicle->SplineController() : nullptr;
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!vehicle || !road) return s;
  s.truck = true;
  s.started = vehicle->IsStarted();
  s.over = vehicle->RolledOver() || vehicle->InEndSequence();
  auto* tutorials = world.FindObjectOfType<Game::Scripts::UI::Tutorials::TutorialController>();
  auto* active = tutorials ? tutorials->ActiveTutorial() : nullptr;
  s.tapAsked = active && active->GetComponent<Game::Scripts::UI::Tutorials::TapTutorial>();
  auto* note = Game::Scripts::UINotification::Instance();
  s.caption = note && !note->canAnimate();
  s.speed = follower->speed();
  s.slide = vehicle->transform().localPosition().x;

  engine::Camera* camera = engine::Camera::main(world);
  const std::vector<CrossingView>& crossings = surveyor_.Crossings(world, *road);
  if (dangerAt_.size() != crossings.size()) {
    dangerAt_.assign(crossings.size(), -1e9);
    notGreenAt_.assign(crossings.size(), -1e9);
  }
  std::vector<ObstacleCarBehaviour*> cars;
  if (camera)
    for (ObstacleCarBehaviour* car : world.FindObjectsOfType<ObstacleCarBehaviour>())
      if (OnScreen(*camera, car->transform().position())) cars.push_back(car);
  float here = follower->distance();
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    const CrossingView& crossing = crossings[i];
    auto* traffic = crossing.traffic.get();
    if (!traffic || crossing.roadDistance + kPastLane < here) continue;
    CrossingSeen c;
    c.index = static_cast<int>(i);
    c.gap = crossing.roadDistance - kNoseToLane - here;
    TrafficLightController* light = traffic->_trafficLightController.get();
    engine::Vector3 middle = road->GetPointAtDistance(crossing.roadDistance);
    c.lightInView = camera && light && OnScreen(*camera, light->transform().position());
    c.inView = c.lightInView || (camera && OnScreen(*camera, middle));
    if (c.lightInView) {
      c.red = light->IsLit(TrafficLightStatus::Red);
      c.yellow = light->IsLit(TrafficLightStatus::Yellow);
      c.green = light->IsLit(TrafficLightStatus::Green);
    }
    // A car on screen coming down the cross road toward the crossing, or on it.
    engine::Spline* lane = traffic->_spline.get();
    float laneLength = lane ? lane->length() : 0;
    for (ObstacleCarBehaviour* car : cars) {
      if (car->IsCrashed()) continue;
      float toCrossing = crossing.laneDistance - car->RelativePosition() * laneLength;
      if (toCrossing < def_.carNear && toCrossing > -kPastLane &&
          (car->transform().position() - middle).magnitude() < def_.carNear + kPastLane)
        c.carsNear = true;
    }
    s.crossings.push_back(c);
  }
  std::sort(s.crossings.begin(), s.crossings.end(), [](const CrossingSeen& a, const CrossingSeen& b) { return a.gap < b.gap; });
  return s;
}

bool PersonPilot::Decide(const Sight& seen) {
  if (seen.caption) captionSeenAt_ = seen.at;
  // A truck that slid far out a moment ago says the road still winds: it stays careful.
  if (std::fabs(seen.slide) > def_.slideWorry && seen.at - captionSeenAt_ < def_.cautionSeconds) slidAt_ = seen.at;
  // Rolling on after a stop at a crossing, it drives carefully for a while too.
  bool cautious = seen.at - captionSeenAt_ < def_.cautionSeconds || seen.at - slidAt_ < def_.cautionSeconds ||
                  seen.at - stoppedAt_ < def_.cautionSeconds;
  bool brake = false;
  if (cautious && seen.speed > def_.cautionSpeed) brake = true;
  if (std::fabs(seen.slide) > (cautious ? def_.slideWorry : def_.slideAlarm)) brake = true;

  bool stopping = false;
  for (const CrossingSeen& c : seen.crossings) {
    if (!c.inView && !c.carsNear && !(holding_ && c.gap > -kPastLane)) continue;
    // Danger is cars coming; it is over once none has been seen for a moment (a gap between two
    // cars of a wave is not the wave's end).
    double& dangerAt = dangerAt_[static_cast<std::size_t>(c.index)];
    // A light that was anything but a steady green stays so in the mind: on screen until it has
    // shown green for a moment, out of sight for a while longer; then only the cars tell.
    double& notGreenAt = notGreenAt_[static_cast<std::size_t>(c.index)];
    if (c.lightInView && (c.red || c.yellow || !c.green)) notGreenAt = seen.at;
    if (c.carsNear) dangerAt = seen.at;
    bool clear = seen.at - dangerAt >= def_.clearSeconds &&
                 seen.at - notGreenAt >= (c.lightInView ? def_.clearSeconds : def_.lightMemorySeconds);
    float room = c.gap - def_.stopMargin;  // metres left to stop in
    if (!clear) {
      // Stop if the truck still can (braking, it runs on about its speed times a second), else
      // go on through: on the lane already, or too near to stop short of it.
      if ((holding_ && c.gap > -0.5f) || (c.gap > 0 && room > seen.speed * 1.5f)) {
        stopping = true;  // holds the brake down until it may go: a player does not feather it
        brake = true;
      }
    } else if (c.gap > 0 && seen.speed > std::max(def_.approachFloor, room / def_.approachSeconds)) {
      brake = true;  // easing toward it, ready to stop
    }
    break;  // the nearest crossing on screen (or held for) decides
  }
  // Never on a crossing's lane unless it is stopping short of it: there it rolls on whatever
  // else asks for the brake.
  if (!stopping)
    for (const CrossingSeen& c : seen.crossings)
      if (c.gap <= 0 && c.gap > -kPastLane) brake = false;
  if (holding_ && !stopping) stoppedAt_ = seen.at;
  holding_ = stopping;
  return brake;
}

void PersonPilot::Fly(engine::World& world) {
  seen_.push_back(Look(world));
  double now = seen_.back().at;
  // What it acts on: the newest sight at least a reaction time old.
  while (seen_.size() > 1 && now - seen_[1].at >= def_.reactionSeconds) seen_.pop_front();
  const Sight& seen = seen_.front();
  if (tapFrames_ > 0) {  // a tap: down for one frame, up the next
    if (--tapFrames_ == 0) SetPressed(world, false);
    return;
  }
  if (now - seen.at < def_.reactionSeconds) return;  // not a reaction time into the level yet
  if (!seen.truck || seen.over) {
    holding_ = false;
    SetPressed(world, false);
    return;
  }
  if (!seen.started || seen.tapAsked) {
    // The live state, not the sight: a tap already made is not made again on an old picture.
    VehicleAnimController* vehicle = world.FindObjectOfType<VehicleAnimController>();
    if (vehicle && vehicle->IsStarted() && !seen.tapAsked) return;
    SetPressed(world, true);
    tapFrames_ = 1;
    return;
  }
  SetPressed(world, Decide(seen));
}

}  // namespace varnhold
