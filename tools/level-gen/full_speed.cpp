/*
 * Simulates the truck on a level's road in a temporary world and records its time, distance and
 * sideways offset after each step. The world gets its content, input and road first, then the
 * truck, which is tied to the road before the start. A missing truck template or component gives
 * an empty run.
 */
#include "tools/level-gen/full_speed.h"

#include <algorithm>

#include "app/varnhold/game_components.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/spline/spline.h"
#include "engine/spline/spline_follower.h"
#include "game/driving/input_test_support.h"
#include "game/driving/level_link.h"
#include "game/driving/vehicle_anim_controller.h"

namespace varnhold::tools {

std::vector<FullSpeedSample> RunAtFullSpeed(const LevelSpec& spec, const std::filesystem::path& contentRoot,
                                            float topSpeed) {
  std::vector<FullSpeedSample> run;
  engine::World world;
  auto& content = world.GetService<engine::ContentService>();
  content.Configure({contentRoot});
  RegisterGameComponents(content.registry());
  auto& link = Game::Scripts::Driving::LevelLink::Current();
  link.playerLevel = [] { return 3; };  // no tutorial holds the start
  Game::Scripts::Driving::testing::MakeFullScreenInput(world);
  engine::Spline* road = world.CreateObject("Road")->AddComponent<engine::Spline>();
  road->SetPoints(RoadPoints(spec));
  engine::GameObject* truck = content.Instantiate("Vehicles/Truck");
  if (!truck) return run;
  auto* follower = truck->GetComponent<engine::SplineFollower>();
  auto* vehicle = truck->GetComponentInChildren<Game::Scripts::Driving::VehicleAnimController>();
  if (!follower || !vehicle) return run;
  follower->SetSpline(road);
  vehicle->_roadSlipAnimFactor = spec.roadSlip;
  if (topSpeed > 0) {
    vehicle->_speedHighLimit = topSpeed;
    // Keeps the low limit from exceeding the cap: with a cap of 18, a low limit of 20 becomes 18
    // and one of 10 stays.
    vehicle->_speedLowLimit = std::min(vehicle->_speedLowLimit, topSpeed);
  }
  world.Step(0.02);
  vehicle->SetInEndSequence(true);
  vehicle->StartGame(true);
  const double step = 0.02;
  // Ends half a metre before the road does, or after 60 simulated seconds (about 3000 samples) if
  // the truck never gets there.
  for (double t = 0; t < 60 && follower->distance() < road->length() - 0.5f; t += step) {
    world.Step(step);
    run.push_back({static_cast<float>(t + step), follower->distance(), vehicle->transform().localPosition().x});
  }
  return run;
}

}  // namespace varnhold::tools
