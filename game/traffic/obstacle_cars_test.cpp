#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/physics/collider.h"
#include "engine/spline/spline.h"
#include "game/driving/driving_test_support.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/traffic/car_spawn_behaviour.h"
#include "game/traffic/obstacle_cars_controller.h"
#include "game/traffic/traffic_components.h"

namespace Game::Scripts::Traffic {
namespace {

using engine::Vector3;
using S = TrafficLightStatus;

class TrafficWorld : public Driving::DrivingWorld {
 protected:
  TrafficWorld() {
    RegisterTrafficComponents(content->registry());
    engine::GameObject* p = content->Instantiate("Pools/ObstacleCars");
    cars = p ? p->GetComponent<ObstacleCarsController>() : nullptr;
    engine::GameObject* s = world.CreateObject("CrossSpline", &level->transform());
    spline = s->AddComponent<engine::Spline>();
    spline->SetPoints({{-30, 0, 20}, {0, 0, 20}, {30, 0, 20}});  // 60 m along +x
  }

  // A crossing spawner with its light; `configure` sets its fields before its first frame.
  CarSpawnBehaviour* Spawner(int carCount, float speed, float betweenCars, float betweenCycles) {
    engine::World::ConstructionScope scope(world);
    engine::GameObject* o = world.CreateObject("Crossing", &level->transform());
    light = world.CreateObject("Light", &o->transform())->AddComponent<TrafficLightController>();
    light->_redLight = Lamp("Red");
    light->_yellowLight = Lamp("Yellow");
    light->_greenLight = Lamp("Green");
    CarSpawnBehaviour* sp = o->AddComponent<CarSpawnBehaviour>();
    sp->_spline = engine::Handle<engine::Spline>(spline);
    sp->_trafficLightController = engine::Handle<TrafficLightController>(light);
    sp->_trafficLightStartEnd = {0.1f, 0.8f};
    sp->_speed = speed;
    sp->_xRange = 1.5f;
    sp->_startX = 4.0f;  // clamped to the range
    sp->_carCount = carCount;
    sp->_timeBetweenCars = betweenCars;
    sp->_timeBetweenCycles = betweenCycles;
    sp->_initialDelay = 1.0f;
    return sp;
  }
  engine::MeshRenderer* Lamp(const char* name) {
    return world.CreateObject(name, &light->transform())->AddComponent<engine::MeshRenderer>();
  }
  std::string Lamps() const {
    if (!light) return "";
    return std::string() + (light->IsLit(S::Red) ? 'R' : '-') + (light->IsLit(S::Yellow) ? 'Y' : '-') +
           (light->IsLit(S::Green) ? 'G' : '-');
  }
  // Runs 10 ms frames until `seconds` of real time have passed since the start; counts lamp changes.
  void RunTo(double seconds) {
    while (world.time().unscaledTime + 1e-9 < seconds) {
      std::string before = Lamps();
      world.Step(0.01);
      if (Lamps() != before) ++lampChanges;
    }
  }
  Driving::VehicleAnimController* Truck() {
    engine::GameObject* truck = content->Instantiate("Vehicles/Truck", &level->transform());
    return truck ? truck->GetComponentInChildren<Driving::VehicleAnimController>() : nullptr;
  }
  static engine::Collider& ColliderOf(Driving::VehicleAnimController& v) {
    return *v.gameObject().GetComponent<engine::BoxCollider>();
  }

  ObstacleCarsController* cars = nullptr;
  engine::Spline* spline = nullptr;
  TrafficLightController* light = nullptr;
  int lampChanges = 0;
};

TEST_F(TrafficWorld, WavesSpawnCarsApartAndPauseAfterTheLastCarArrives) {
  ASSERT_NE(cars, nullptr);
  ASSERT_EQ(cars->IdleCount(), 12u);
  CarSpawnBehaviour* sp = Spawner(2, 20, 1, 2);  // 3 s per car
  world.Step(0.01);
  EXPECT_EQ(Lamps(), "--G");
  const struct { double at; std::size_t spawned; } timeline[] = {
      {0.98, 0}, {1.03, 1}, {1.98, 1}, {2.03, 2},  // first at once, second 1 s later
      {4.97, 2}, {5.05, 0},                        // last car arrives at 5 s: the wave ends
      {6.97, 0}, {7.05, 1}, {8.05, 2}};            // the next wave 2 s later
  for (const auto& t : timeline) {
    RunTo(t.at);
    EXPECT_EQ(sp->SpawnedCars().size(), t.spawned) << "at " << t.at;
  }
  for (const auto& car : sp->SpawnedCars()) {
    ASSERT_TRUE(car.get());
    EXPECT_FLOAT_EQ(car->transform().localPosition().x, 1.5f);  // the offset clamped to the range
  }
}

TEST_F(TrafficWorld, TheLightRunsOneRedAndOneGreenSequencePerWave) {
  Spawner(2, 20, 1, 2);
  RunTo(0.05);
  lampChanges = 0;  // the spawner's start lights green
  // Red starts as the first car passes 0.1 (0.3 s after its spawn at 1 s), green as the last
  // passes 0.8 (2.4 s after its spawn at 2 s).
  RunTo(1.28);
  EXPECT_EQ(Lamps(), "--G");
  RunTo(1.33);
  EXPECT_EQ(Lamps(), "---");
  RunTo(1.3 + 2.85 + 0.03);
  EXPECT_EQ(Lamps(), "R--");
  RunTo(4.43);
  EXPECT_EQ(Lamps(), "-Y-");
  RunTo(4.4 + 0.75 + 0.03);
  EXPECT_EQ(Lamps(), "--G");
  // Six flashes' edges, yellow, red, yellow, green: ten changes per wave, and the same again.
  EXPECT_EQ(lampChanges, 10);
  RunTo(11.5);
  EXPECT_EQ(lampChanges, 20);
  EXPECT_EQ(light->CurrentStatus(), S::Green);
}

TEST_F(TrafficWorld, ACrashOfTheThirdOfFourStopsItAndTheFourthAndTheLightBlinks) {
  Driving::VehicleAnimController* vehicle = Truck();
  ASSERT_NE(vehicle, nullptr);
  CarSpawnBehaviour* sp = Spawner(4, 10, 0.5f, 2);  // 6 s per car
  RunTo(2.6);
  auto wave = sp->SpawnedCars();
  ASSERT_EQ(wave.size(), 4u);
  wave[2]->OnTriggerEnter(ColliderOf(*vehicle));
  EXPECT_TRUE(wave[2]->IsCrashed());
  EXPECT_TRUE(vehicle->RolledOver());
  float before[4];
  for (int i = 0; i < 4; ++i) before[i] = wave[static_cast<std::size_t>(i)]->RelativePosition();
  EXPECT_EQ(Lamps(), "---");
  RunTo(3.6);
  EXPECT_GT(wave[0]->RelativePosition(), before[0]);
  EXPECT_GT(wave[1]->RelativePosition(), before[1]);
  EXPECT_FLOAT_EQ(wave[2]->RelativePosition(), before[2]);
  EXPECT_FLOAT_EQ(wave[3]->RelativePosition(), before[3]);
  // From here on all three lamps flash together, never one alone, and no car or wave follows.
  std::set<std::string> seen;
  double start = world.time().unscaledTime;
  while (world.time().unscaledTime < start + 12) {
    RunTo(world.time().unscaledTime + 0.01);
    seen.insert(Lamps());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"---", "RYG"}));
  EXPECT_FALSE(wave[0]->Root().activeSelf());  // drove on and went back to the pool
  EXPECT_FALSE(wave[1]->Root().activeSelf());
  EXPECT_TRUE(wave[2]->Root().activeSelf());  // stays where it bounced until the game end
  EXPECT_EQ(cars->IdleCount(), 12u - 4u + 2u);
}

TEST_F(TrafficWorld, CrashRotationFollowsTheHeadingAndTheBoundariesDoNotTurn) {
  Spawner(1, 10, 1, 2);
  RunTo(1.05);
  ObstacleCarBehaviour* car = cars->GetRandomCar(spline, 0, 1.5f);
  ASSERT_NE(car, nullptr);
  const struct { float yaw; Vector3 rotation; } cases[] = {
      {90, {0, 0, 180}}, {45, {0, 0, 0}},    {0, {180, 0, 0}},   {180, {-180, 0, 0}},
      {270, {0, 0, -180}}, {135, {0, 0, 0}}, {225, {0, 0, 0}},  {315, {0, 0, 0}}, {350, {180, 0, 0}}};
  for (const auto& c : cases) {
    car->Root().transform().SetRotation(engine::Quaternion::Euler({0, c.yaw, 0}));
    car->transform().SetLocalRotation(engine::Quaternion::identity());
    Vector3 r = car->GetCrashRotation();
    EXPECT_NEAR(r.x, c.rotation.x, 1e-4) << c.yaw;
    EXPECT_NEAR(r.y, c.rotation.y, 1e-4) << c.yaw;
    EXPECT_NEAR(r.z, c.rotation.z, 1e-4) << c.yaw;
  }
}

TEST_F(TrafficWorld, ACarAtYaw90TurnsHalfAboutItsOwnZAndBouncesAway) {
  Driving::VehicleAnimController* vehicle = Truck();
  ASSERT_NE(vehicle, nullptr);
  ObstacleCarBehaviour* car = cars->GetRandomCar(spline, 0, 1.5f);
  ASSERT_NE(car, nullptr);
  world.Step(0.01);
  car->Root().transform().SetPosition({-3, 0, 0});
  car->Root().transform().SetRotation(engine::Quaternion::Euler({0, 90, 0}));
  Vector3 start = car->transform().localPosition();
  car->OnTriggerEnter(ColliderOf(*vehicle));
  RunTo(world.time().unscaledTime + 0.4);
  EXPECT_GT(car->transform().localPosition().y, start.y + 1.0f);  // in the air
  RunTo(world.time().unscaledTime + 2.0);
  float angle = engine::Quaternion::Angle(car->transform().localRotation(), engine::Quaternion::Euler({0, 0, 180}));
  EXPECT_LT(angle, 1.0f);
  EXPECT_LE(std::abs(car->transform().localPosition().x), 1.5f + 1e-4f);
}

// Whichever way a car drives, the crash throws it back the way it came, never into or through the
// truck it touched (which rolls over and skids meanwhile: each heading gets a truck of its own).
TEST_F(TrafficWorld, ACrashedCarBouncesBackFromTheTruckWhateverItsHeading) {
  for (float yaw : {0.0f, 90.0f, 180.0f, 270.0f}) {
    SCOPED_TRACE(::testing::Message() << "heading " << yaw);
    Driving::VehicleAnimController* vehicle = Truck();
    ASSERT_NE(vehicle, nullptr);
    vehicle->transform().SetPosition({0, 0, 100 * (yaw + 1)});
    ObstacleCarBehaviour* car = cars->GetRandomCar(spline, 0, 1.5f);
    ASSERT_NE(car, nullptr);
    world.Step(0.01);
    const Vector3 truck = vehicle->transform().position();
    engine::Quaternion heading = engine::Quaternion::Euler({0, yaw, 0});
    // Three metres short of the truck, driving toward it.
    car->Root().transform().SetPosition(truck - heading * Vector3::forward() * 3.0f);
    car->Root().transform().SetRotation(heading);
    Vector3 was = car->transform().position() - truck;
    car->OnTriggerEnter(ColliderOf(*vehicle));
    RunTo(world.time().unscaledTime + 2.0);
    Vector3 from = car->transform().position() - vehicle->transform().position();
    from.y = was.y = 0;
    EXPECT_GT(from.magnitude(), was.magnitude() + 5.0f);
    EXPECT_GT(Vector3::Dot(from.normalized(), was.normalized()), 0.8f);  // still on its own side
    cars->Return(car);
  }
}

TEST_F(TrafficWorld, ACarTouchingARolledOverVehicleBouncesButDoesNotRollItAgain) {
  Driving::VehicleAnimController* vehicle = Truck();
  ASSERT_NE(vehicle, nullptr);
  world.Step(0.01);
  vehicle->RollAnim(false);  // over to the right
  RunTo(world.time().unscaledTime + 3);
  float rolledX = vehicle->transform().localPosition().x;
  ASSERT_GT(rolledX, 3.0f);
  ObstacleCarBehaviour* car = cars->GetRandomCar(spline, 0, 1.5f);
  ASSERT_NE(car, nullptr);
  world.Step(0.01);
  // A car on the vehicle's right: a fresh crash from here would roll the vehicle to the left.
  car->Root().transform().SetPosition(vehicle->transform().position() + Vector3(6, 0, 0));
  Vector3 start = car->transform().localPosition();
  car->OnTriggerEnter(ColliderOf(*vehicle));
  EXPECT_TRUE(car->IsCrashed());
  RunTo(world.time().unscaledTime + 2.5);
  EXPECT_NEAR(vehicle->transform().localPosition().x, rolledX, 1e-3);
  EXPECT_GT((car->transform().localPosition() - start).magnitude(), 1.0f);
}

TEST_F(TrafficWorld, GameEndReturnsEveryCarOnceAndThePoolStopsGrowing) {
  CarSpawnBehaviour* sp = Spawner(3, 30, 0.5f, 1);  // 2 s per car
  for (int level = 0; level < 3; ++level) {
    RunTo(world.time().unscaledTime + 2.7);  // mid-wave: some cars arrived, the last still driving
    gameEnded.Raise(true);
    world.Step(0.01);
    EXPECT_TRUE(sp->SpawnedCars().empty());
    EXPECT_EQ(cars->IdleCount(), static_cast<std::size_t>(cars->CreatedCount())) << "level " << level;
    sp->gameObject().SetActive(false);
    sp->gameObject().SetActive(true);
  }
  EXPECT_EQ(cars->CreatedCount(), 12);
  // Every queued car is a different one, all idle.
  std::set<ObstacleCarBehaviour*> handedOut;
  for (int i = 0; i < 12; ++i) {
    ObstacleCarBehaviour* car = cars->GetRandomCar(spline, 10, 1.5f);
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(handedOut.insert(car).second) << "car " << i << " handed out twice";
  }
  EXPECT_EQ(cars->CreatedCount(), 12);
  // A car returned twice is queued once.
  ObstacleCarBehaviour* car = *handedOut.begin();
  cars->Return(car);
  cars->Return(car);
  EXPECT_EQ(cars->IdleCount(), 1u);
}

}  // namespace
}  // namespace Game::Scripts::Traffic
