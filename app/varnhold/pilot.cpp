#include "app/varnhold/pilot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/spline/spline_follower.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/traffic/traffic_light_controller.h"
#include "game/ui/tutorial_controller.h"

namespace varnhold {

using Game::Scripts::Driving::VehicleAnimController;
using Game::Scripts::Traffic::CarSpawnBehaviour;
using Game::Scripts::Traffic::ObstacleCarBehaviour;
using Game::Scripts::Traffic::TrafficLightController;
using Game::Scripts::Traffic::TrafficLightStatus;
using Game::Scripts::UI::Tutorials::TutorialController;

namespace {

constexpr float kNever = std::numeric_limits<float>::infinity();
// The truck's centre to its nose, half its width, half a car's length and width; a little air; metres.
constexpr float kTruckNose = 3.1f, kTruckHalfWidth = 1.2f;
constexpr float kCarHalfLength = 2.5f, kCarHalfWidth = 1.05f;
constexpr float kAir = 0.5f;
// Metres between samples when looking for where a cross spline meets the road.
constexpr float kSurveyStep = 0.5f;
// Metres between the samples of the road's turn the truck's prediction reads.
constexpr float kTurnStep = 2.0f;

// The target-speed gain per fixed step on the road at `distance`: what the truck's own speed
// update reads from its carrier's pitch (x of the rotation, positive downhill).
float SlopeGain(const engine::Spline& road, float distance) {
  engine::Vector3 t = road.GetTangentAtDistance(distance);
  float pitch = std::asin(std::clamp(-t.y, -1.0f, 1.0f));
  return std::sin(pitch * 0.5f);
}

}  // namespace

void PressScreenCentre(engine::World& world, bool pressed) {
  const engine::Screen& screen = world.GetService<engine::Screen>();
  engine::Vector2 centre(static_cast<float>(screen.width()) * 0.5f, static_cast<float>(screen.height()) * 0.5f);
  engine::EventSystem& events = world.GetService<engine::EventSystem>();
  if (pressed) {
    events.PointerDown(0, centre, true);
  } else {
    events.PointerUp(0, centre, true);
  }
}

void Pilot::SetPressed(engine::World& world, bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  PressScreenCentre(world, pressed);
}

bool Pilot::CurveAhead(engine::World& world, const VehicleAnimController& vehicle, bool onLane) const {
  engine::SplineFollower* follower = vehicle.SplineController();
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!road) return false;
  // The slide a curve asks for grows with the speed squared times the turn per metre. On a lane
  // the truck reads the speed it has, not the one it gathers: a truck rolling off a stop must not
  // brake again in the cars' way.
  float speed = onLane ? follower->speed() : std::max(follower->speed(), vehicle.TargetSpeed());
  float here = follower->distance();
  float ahead = std::max(10.0f, speed * def_.lookAheadSeconds);
  float sharpest = 0;
  for (float d = here; d < here + ahead; d += 2.0f) {
    engine::Vector3 a = road->GetTangentAtDistance(d), b = road->GetTangentAtDistance(d + 2.0f);
    sharpest = std::max(sharpest, engine::Vector3::Angle(a, b) * engine::kDeg2Rad / 2.0f);
  }
  float dt = world.time().fixedDeltaTime;
  float slide = vehicle._overallAnimFactor * 0.5f * sharpest * speed * speed * dt * dt * vehicle._roadSlipAnimFactor;
  return slide > def_.brakeSlide;
}

const std::vector<CrossingView>& Pilot::Crossings(engine::World& world, const engine::Spline& road) {
  if (surveyed_.get() == &road) return crossings_;
  surveyed_ = engine::Handle<engine::Spline>(const_cast<engine::Spline*>(&road));
  crossings_.clear();
  turns_.clear();
  for (float d = 0; d < road.length() + kTurnStep; d += kTurnStep)
    turns_.push_back(engine::Vector3::Angle(road.GetTangentAtDistance(d), road.GetTangentAtDistance(d + kTurnStep)) *
                     engine::kDeg2Rad / 2.0f);
  for (CarSpawnBehaviour* traffic : world.FindObjectsOfType<CarSpawnBehaviour>()) {
    engine::Spline* lane = traffic->_spline.get();
    if (!lane || lane->length() <= 0) continue;
    // The point of the lane nearest to the road, sampled along the lane.
    float best = kNever, laneAt = 0, roadAt = 0;
    for (float s = 0; s <= lane->length(); s += kSurveyStep) {
      engine::Vector3 p = lane->GetPointAtDistance(s);
      float d = road.GetNearestDistance(p);
      float gap = (road.GetPointAtDistance(d) - p).magnitude();
      if (gap < best) {
        best = gap;
        laneAt = s;
        roadAt = d;
      }
    }
    if (best > kTruckHalfWidth + kCarHalfWidth + 3.0f) continue;  // this lane never meets the road
    crossings_.push_back({engine::Handle<CarSpawnBehaviour>(traffic), roadAt, laneAt});
  }
  std::sort(crossings_.begin(), crossings_.end(),
            [](const CrossingView& a, const CrossingView& b) { return a.roadDistance < b.roadDistance; });
  return crossings_;
}

Window Pilot::CoastWindow(engine::World& world, const VehicleAnimController& vehicle, float at, float halfLength) const {
  engine::SplineFollower* follower = vehicle.SplineController();
  const engine::Spline& road = *follower->spline();
  float dt = world.time().fixedDeltaTime;
  float d = follower->distance(), v = follower->speed(), target = vehicle.TargetSpeed();
  float slideFactor = vehicle._overallAnimFactor * 0.5f * dt * dt * vehicle._roadSlipAnimFactor;
  Window w{kNever, kNever};
  for (float t = 0; t <= def_.foresightSeconds; t += dt) {
    if (w.from == kNever && d >= at - halfLength) w.from = t;
    if (d >= at + halfLength) {
      w.to = t;
      break;
    }
    // What the truck's speed update does while only the curves ahead make the pilot brake.
    float check = std::max(v, target), ahead = std::max(10.0f, check * def_.lookAheadSeconds), sharpest = 0;
    for (std::size_t i = static_cast<std::size_t>(std::max(0.0f, d) / kTurnStep);
         i < turns_.size() && static_cast<float>(i) * kTurnStep < d + ahead; ++i)
      sharpest = std::max(sharpest, turns_[i]);
    bool braking = slideFactor * sharpest * check * check > def_.brakeSlide;
    if (braking) {
      target = std::clamp(target + SlopeGain(road, d) - vehicle._brakePower, 0.0f, vehicle._speedHighLimit);
    } else {
      target = std::clamp(target + SlopeGain(road, d), vehicle._speedLowLimit, vehicle._speedHighLimit);
    }
    v += (target - v) * std::min(dt, 1.0f);
    d += v * dt;
  }
  return w;
}

bool Pilot::TrafficAhead(engine::World& world, const VehicleAnimController& vehicle, bool holdingStop) {
  engine::SplineFollower* follower = vehicle.SplineController();
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!road) return false;
  float here = follower->distance(), speed = follower->speed();
  float dt = world.time().fixedDeltaTime;
  float slide = std::fabs(vehicle.transform().localPosition().x);
  float truckHalf = kTruckNose + kCarHalfWidth + kAir;  // truck centre to lane centre while they touch
  float carHalf = kCarHalfLength + kTruckHalfWidth + slide + kAir;
  for (const CrossingView& crossing : Crossings(world, *road)) {
    CarSpawnBehaviour* traffic = crossing.traffic.get();
    if (!traffic || crossing.roadDistance + truckHalf < here) continue;  // gone, or behind the truck
    bool holding = holdingStop && std::fabs(crossing.roadDistance - heldAt_) < 0.01f;
    // Where it stops for traffic, and where its nose would touch a car in the lane.
    float stopAt = crossing.roadDistance - truckHalf - def_.stopMargin;
    float contactAt = crossing.roadDistance - kTruckNose - kCarHalfWidth - 0.2f;
    // The brake stops the truck within its speed times one second (once the target speed is down).
    float stopDistance = speed * (1.0f + vehicle.TargetSpeed() / std::max(1.0f, vehicle._brakePower) * dt);
    float lead = speed * 2.0f / 60.0f + 0.5f;  // it acts a frame late
    if (!holding && here + stopDistance + lead < stopAt) continue;  // far enough to decide later
    // Too late to stop short of the cars: roll on through. A stop already begun gives up only once
    // the nose would end in the middle of the lane.
    if (here + stopDistance * 0.9f > (holding ? crossing.roadDistance - kTruckNose : contactAt)) continue;
    bool conflict = false;
    if (TrafficLightController* light = traffic->_trafficLightController.get())
      conflict = light->CurrentStatus() == TrafficLightStatus::Red && !light->IsLit(TrafficLightStatus::Yellow);
    Window truck = CoastWindow(world, vehicle, crossing.roadDistance, truckHalf);
    engine::Spline* lane = traffic->_spline.get();
    float laneLength = lane ? lane->length() : 0;
    auto carWindow = [&](float s, float carSpeed) {
      if (carSpeed <= 0) {
        bool inside = std::fabs(s - crossing.laneDistance) < carHalf;
        return inside ? Window{0, kNever} : Window{kNever, kNever};
      }
      return Window{(crossing.laneDistance - carHalf - s) / carSpeed, (crossing.laneDistance + carHalf - s) / carSpeed};
    };
    const auto& cars = traffic->SpawnedCars();
    float lastPlace = -1;  // metres the wave's most recent car has come
    for (const auto& handle : cars) {
      ObstacleCarBehaviour* car = handle.get();
      if (!car) continue;
      engine::SplineFollower* f = car->_splineController.get();
      float carSpeed = f && f->isPlaying() && !car->IsCrashed() ? f->speed() : 0;
      float s = car->RelativePosition() * laneLength;
      lastPlace = s;
      if (truck.Overlaps(carWindow(s, carSpeed), def_.trafficGapSeconds)) conflict = true;
    }
    // The cars still to come: the rest of this wave one gap apart, or the next wave.
    float carSpeed = std::max(0.1f, traffic->_speed);
    int spawned = static_cast<int>(cars.size());
    std::vector<float> startsIn;
    if (spawned == 0) {
      startsIn.push_back(0);  // a pause ends when it ends: the next wave may start any moment
    } else {
      float sinceLast = std::max(0.0f, lastPlace) / carSpeed;
      for (int j = 1; j <= traffic->_carCount - spawned; ++j)
        startsIn.push_back(static_cast<float>(j) * traffic->_timeBetweenCars - sinceLast);
      if (spawned >= traffic->_carCount)
        startsIn.push_back((laneLength - std::max(0.0f, lastPlace)) / carSpeed + traffic->_timeBetweenCycles);
    }
    for (float start : startsIn) {
      Window w = carWindow(0, carSpeed);
      w.from += std::max(0.0f, start);
      w.to += std::max(0.0f, start);
      if (truck.Overlaps(w, def_.trafficGapSeconds)) conflict = true;
    }
    if (conflict) {
      heldAt_ = crossing.roadDistance;
      return true;
    }
  }
  return false;
}

bool Pilot::OnLane(engine::World& world, const VehicleAnimController& vehicle) {
  engine::SplineFollower* follower = vehicle.SplineController();
  engine::Spline* road = follower ? follower->spline() : nullptr;
  if (!road) return false;
  float here = follower->distance(), reach = kTruckNose + kCarHalfWidth + kAir + def_.stopMargin;
  for (const CrossingView& crossing : Crossings(world, *road))
    if (here > crossing.roadDistance - reach - 1.0f && here < crossing.roadDistance + reach) return true;
  return false;
}

void Pilot::Fly(engine::World& world) {
  VehicleAnimController* vehicle = world.FindObjectOfType<VehicleAnimController>();
  if (!vehicle || vehicle->RolledOver()) {
    trafficStop_ = false;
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
    trafficStop_ = false;
    if (def_.startWaitSeconds > 0) {
      const double now = world.time().time;
      if (waiting_.get() != vehicle) {
        waiting_ = engine::Handle<VehicleAnimController>(vehicle);
        waitingSince_ = now;
      }
      if (now < waitingSince_ + def_.startWaitSeconds) return;
    }
    SetPressed(world, true);
    tapFrames_ = 1;
    return;
  }
  if (def_.reckless || vehicle->InEndSequence()) {
    trafficStop_ = false;
    SetPressed(world, false);
    return;
  }
  trafficStop_ = TrafficAhead(world, *vehicle, trafficStop_);
  SetPressed(world, trafficStop_ || CurveAhead(world, *vehicle, OnLane(world, *vehicle)));
}

}  // namespace varnhold
