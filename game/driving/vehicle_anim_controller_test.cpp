#include "game/driving/vehicle_anim_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/platform/input.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/screen.h"
#include "game/driving/driving_test_support.h"
#include "game/driving/input_controller.h"
#include "game/driving/input_test_support.h"
#include "game/flow/flow_components.h"
#include "game/endgame/endgame_components.h"
#include "game/traffic/traffic_components.h"
#include "sdk/navigation/navigation_components.h"

namespace Game::Scripts::Driving {
namespace {

using engine::Vector2;
using engine::Vector3;
using UI::Tutorials::HoldTutorial;
using UI::Tutorials::TapTutorial;
using UI::Tutorials::TutorialBase;
using UI::Tutorials::TutorialController;
using UI::Tutorials::TutorialType;

// A straight, flat road along +z.
std::vector<Vector3> StraightRoad() { return {{0, 0, 0}, {0, 0, 200}, {0, 0, 400}, {0, 0, 600}}; }

// A downhill run-up, a sharp right-hand curve of `radius` metres through `degrees`, and a flat
// straight after it; the heading stays within 60 degrees of +z where it matters (the slope).
std::vector<Vector3> SharpCurveRoad(float runUp, float drop, float radius, float degrees, float after) {
  std::vector<Vector3> p;
  for (int i = 0; i <= 4; ++i) {
    float t = static_cast<float>(i) / 4.0f;
    p.push_back(Vector3(0, drop * (1 - t), runUp * t));
  }
  // The centre of the curve lies to the right of the run-up's end.
  Vector3 centre(radius, 0, runUp);
  for (float a = 10; a <= degrees + 0.01f; a += 10) {
    float r = a * engine::kDeg2Rad;
    p.push_back(Vector3(centre.x - radius * std::cos(r), 0, centre.z + radius * std::sin(r)));
  }
  float end = degrees * engine::kDeg2Rad;
  Vector3 dir(std::sin(end), 0, std::cos(end));
  Vector3 last = p.back();
  for (int i = 1; i <= 3; ++i) p.push_back(last + dir * (after * static_cast<float>(i) / 3.0f));
  return p;
}

class VehicleTest : public DrivingWorld {
 protected:
  VehicleTest() {
    world.GetService<engine::Screen>().SetSize(540, 1170);
    events = &world.GetService<engine::EventSystem>();
    MakeInput();
    MakeTutorials();
  }
  void MakeInput() {
    input = testing::MakeFullScreenInput(world);
  }
  template <class T>
  T* MakeTutorial(const char* name, engine::GameObject* parent) {
    engine::GameObject* o = world.CreateObject(name, &parent->transform());
    T* t = o->AddComponent<T>();
    engine::GameObject* hand = world.CreateObject("Hand", &o->transform());
    hand->AddComponent<engine::Image>();
    t->HandImage = hand->GetComponent<engine::RectTransform>();
    engine::GameObject* text = world.CreateObject("Text", &o->transform());
    t->Text = text->AddComponent<engine::Text>();
    o->SetActive(false);
    return t;
  }
  void MakeTutorials() {
    engine::GameObject* canvas = world.CreateObject("TutorialCanvas");
    canvas->AddComponent<engine::Canvas>()->sortingOrder = 5;
    tutorials = canvas->AddComponent<TutorialController>();
    tap = MakeTutorial<TapTutorial>("TapTutorial", canvas);
    hold = MakeTutorial<HoldTutorial>("HoldTutorial", canvas);
    hold->gameObject().SetActive(true);  // an image gets its rectangle when it wakes
    engine::GameObject* point = world.CreateObject("HoldPoint", &hold->transform());
    point->AddComponent<engine::Image>();
    hold->holdPoint = point->GetComponent<engine::RectTransform>();
    hold->gameObject().SetActive(false);
    tutorials->_tutorialDictionary.Set(TutorialType::Tap, tap);
    tutorials->_tutorialDictionary.Set(TutorialType::Hold, hold);
    // The tutorials sit above the catcher but do not take the pointer.
    for (auto* g : canvas->GetComponentsInChildren<engine::Graphic>(true)) g->raycastTarget = false;
  }
  // The truck on a road; the run has not started.
  void Drive(const std::vector<Vector3>& points) {
    engine::GameObject* roadObject = world.CreateObject("Road", &level->transform());
    road = roadObject->AddComponent<engine::Spline>();
    road->SetPoints(points);
    truck = content->Instantiate("Vehicles/Truck", &level->transform());
    ASSERT_NE(truck, nullptr);
    follower = truck->GetComponent<engine::SplineFollower>();
    follower->SetSpline(road);
    vehicle = truck->transform().Find("Vehicle")->gameObject().GetComponent<VehicleAnimController>();
    root = &vehicle->transform();
    body = root->Find("Body");
    world.Step(0.02);
  }
  void Press() { events->PointerDown(0, Vector2(270, 400)); }
  void Release() { events->PointerUp(0, Vector2(270, 400)); }
  void Tap() {
    Press();
    Release();
  }
  float Dt() const { return world.time().fixedDeltaTime; }
  float Slide() const { return root->localPosition().x; }

  engine::EventSystem* events;
  InputController* input;
  TutorialController* tutorials;
  TapTutorial* tap;
  HoldTutorial* hold;
  engine::Spline* road = nullptr;
  engine::GameObject* truck = nullptr;
  engine::SplineFollower* follower = nullptr;
  VehicleAnimController* vehicle = nullptr;
  engine::Transform* root = nullptr;
  engine::Transform* body = nullptr;
};

TEST_F(VehicleTest, WaitsForThePressThenRuns) {
  Drive(StraightRoad());
  Steps(10);
  EXPECT_FALSE(vehicle->IsStarted());
  EXPECT_FLOAT_EQ(follower->distance(), 0.0f);
  EXPECT_FALSE(tap->gameObject().activeSelf());  // level 3: no tutorial
  Tap();
  Steps(50);
  EXPECT_TRUE(vehicle->IsStarted());
  EXPECT_GT(follower->distance(), 1.0f);
  EXPECT_EQ(vehicle->GetStackController()->StackCountOnStart(), 45);
}

TEST_F(VehicleTest, OnAStraightRoadSlideYawAndLeanDecayByAShareDtPerStep) {
  Drive(StraightRoad());
  Tap();
  Steps(5);
  root->SetLocalPosition(Vector3(2.0f, 0, 0));
  root->SetLocalRotation(engine::Quaternion::Euler(0, 10, 0));
  body->SetLocalRotation(engine::Quaternion::Euler(0, 0, 8));
  Steps(1);
  EXPECT_FLOAT_EQ(vehicle->AngularVelocityY(), 0.0f);
  EXPECT_NEAR(Slide(), 2.0f * (1 - Dt()), 1e-5f);
  EXPECT_NEAR(root->localEulerAngles().y, 10.0f * (1 - Dt()), 0.01f);
  EXPECT_NEAR(body->localEulerAngles().z, 8.0f * (1 - Dt()), 0.01f);
  Steps(500);
  EXPECT_NEAR(Slide(), 0.0f, 1e-3f);
}

TEST_F(VehicleTest, TheBrakeStopsTheTruckAndRollingNeverDropsBelowTheLowLimit) {
  Drive(StraightRoad());
  Tap();
  Steps(100);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 30.0f);  // flat road: the low limit
  Press();
  Steps(1);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 10.0f);
  Steps(1);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 0.0f);  // never below 0
  EXPECT_TRUE(vehicle->_brakesOnLights->activeSelf());
  EXPECT_FALSE(vehicle->_brakesOffLights->activeSelf());
  EXPECT_TRUE(vehicle->_brakeTrails[0]->emitting);
  Steps(1500);
  EXPECT_LT(follower->speed(), 0.01f);
  Release();
  Steps(1);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 30.0f);  // straight back to the low limit
  EXPECT_FALSE(vehicle->_brakesOnLights->activeSelf());
  EXPECT_TRUE(vehicle->_brakesOffLights->activeSelf());
  EXPECT_FALSE(vehicle->_brakeTrails[1]->emitting);
}

TEST_F(VehicleTest, TheSpaceBarBrakesLikeATouch) {
  Drive(StraightRoad());
  Tap();
  Steps(100);
  auto& keyboard = world.GetService<engine::Keyboard>();
  keyboard.Press(engine::KeyCode::Space);
  Steps(2);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 0.0f);
  EXPECT_TRUE(vehicle->_brakesOnLights->activeSelf());
  EXPECT_TRUE(vehicle->_brakeTrails[0]->emitting);
  keyboard.Release(engine::KeyCode::Space);
  Steps(1);
  EXPECT_FLOAT_EQ(vehicle->TargetSpeed(), 30.0f);
}

TEST_F(VehicleTest, RollsOverOnceTheSlideReachesTheRangeLessTwoTenths) {
  struct Case {
    float slideAfterStep;
    bool rolls;
  };
  for (Case c : {Case{3.59f, false}, Case{3.601f, true}, Case{-3.601f, true}}) {
    SCOPED_TRACE(c.slideAfterStep);
    Drive(StraightRoad());
    Tap();
    Steps(5);
    root->SetLocalPosition(Vector3(c.slideAfterStep / (1 - Dt()), 0, 0));  // one straight step decays it
    Steps(1);
    EXPECT_EQ(vehicle->RolledOver(), c.rolls);
    world.DestroyImmediate(truck);
  }
}

TEST_F(VehicleTest, RollOverTakesOneSecondAtSpeedFifteenAndTwoAtSixty) {
  for (float speed : {15.0f, 60.0f}) {
    SCOPED_TRACE(speed);
    completions = 0;
    Drive(StraightRoad());
    Tap();
    Steps(5);
    follower->SetSpeed(speed);
    double start = world.time().unscaledTime;
    vehicle->RollAnim(false);
    EXPECT_FALSE(input->active());
    EXPECT_FALSE(vehicle->_brakeTrails[0]->emitting);
    world.RunFor(std::max(1.0f, speed / 30.0f) - 0.05, 0.01);
    EXPECT_EQ(completions, 0);
    world.RunFor(0.08, 0.01);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(lastSuccess);
    EXPECT_NEAR(completedAt - start, std::max(1.0f, speed / 30.0f), 0.03);
    EXPECT_FLOAT_EQ(follower->speed(), 0.0f);
    vehicle->RollAnim(true);  // a rolled-over truck never rolls again
    world.RunFor(3, 0.05);
    EXPECT_EQ(completions, 1);
    world.DestroyImmediate(truck);
  }
}

TEST_F(VehicleTest, SparksShowOnlyOnTheFallSideAndOnlyForTheDefaultRoll) {
  struct Case {
    bool creative;
    bool leftSide;
    bool leftSparks, rightSparks;
  };
  for (Case c : {Case{false, true, true, false}, Case{false, false, false, true}, Case{true, true, false, false}}) {
    SCOPED_TRACE(c.creative ? "creative" : (c.leftSide ? "left" : "right"));
    Drive(StraightRoad());
    vehicle->_isCreativeRollDown = c.creative;
    Tap();
    Steps(5);
    root->SetLocalPosition(Vector3((c.leftSide ? -3.7f : 3.7f), 0, 0));
    Steps(1);
    ASSERT_TRUE(vehicle->RolledOver());
    world.RunFor(1.5, 0.02);
    EXPECT_EQ(vehicle->_leftSparks->activeSelf(), c.leftSparks);
    EXPECT_EQ(vehicle->_rightSparks->activeSelf(), c.rightSparks);
    // The truck lies on the side it fell to.
    if (!c.creative) {
      EXPECT_NEAR(root->localEulerAngles().z, c.leftSide ? 90.0f : 270.0f, 1.0f);
    }
    EXPECT_EQ(!vehicle->GetComponent<engine::Rigidbody>()->isKinematic(), c.creative);
    world.DestroyImmediate(truck);
  }
}

TEST_F(VehicleTest, EveryCargoItemFliesOffAtTheRollOver) {
  Drive(StraightRoad());
  Tap();
  Steps(5);
  vehicle->RollAnim(true);
  int free = 0;
  for (const auto& item : vehicle->GetStackController()->BuildingStackObjects) free += item->isFree() ? 1 : 0;
  EXPECT_EQ(free, 45);
}

TEST_F(VehicleTest, FirstLevelsTeachTheTapThenTheHoldOneSecondAfterTheStart) {
  playerLevel = 1;
  Drive(StraightRoad());
  EXPECT_TRUE(tap->gameObject().activeSelf());
  EXPECT_EQ(tap->Text->text, "Tap To Start");
  Steps(20);
  EXPECT_FALSE(vehicle->IsStarted());
  Press();
  world.Step(0.02);  // the tutorial hides within a frame and starts the run
  EXPECT_FALSE(tap->gameObject().activeSelf());
  EXPECT_TRUE(vehicle->IsStarted());
  Release();
  world.RunFor(0.95, 0.02);
  EXPECT_FALSE(hold->gameObject().activeSelf());
  world.RunFor(0.1, 0.02);
  EXPECT_TRUE(hold->gameObject().activeSelf());
  EXPECT_EQ(hold->Text->text, "Tap and Hold To Brake");
  Press();
  world.Step(0.02);
  EXPECT_FALSE(hold->gameObject().activeSelf());
  EXPECT_EQ(tutorials->ActiveTutorial(), nullptr);
}

TEST_F(VehicleTest, InAnEndSequenceTheTruckNeitherRollsNorSpills) {
  Drive(StraightRoad());
  Tap();
  Steps(5);
  vehicle->SetInEndSequence(true);
  root->SetLocalPosition(Vector3(3.8f, 0, 0));
  Steps(1);
  EXPECT_FALSE(vehicle->RolledOver());
  vehicle->RollAnim(false);
  EXPECT_FALSE(vehicle->RolledOver());
  EXPECT_EQ(vehicle->GetStackController()->SpillableStackObjects().size(), 36u);
  Steps(400);
  EXPECT_NEAR(Slide(), 0.0f, 0.1f);  // settles back
}

// The run the game is made of: full speed into a sharp curve rolls over, braking through it passes.
class SharpCurveRun : public VehicleTest {
 protected:
  static constexpr float kRunUp = 160, kDrop = 30, kRadius = 18, kDegrees = 60, kAfter = 120;
  // Drives the whole road; brakes while the truck is within [brakeFrom, brakeTo] metres of road.
  // Returns true when the truck rolled over.
  bool Run(float brakeFrom, float brakeTo) {
    Drive(SharpCurveRoad(kRunUp, kDrop, kRadius, kDegrees, kAfter));
    Tap();
    bool braking = false;
    for (int step = 0; step < 60 * 50 && !follower->endReached() && !vehicle->RolledOver(); ++step) {
      float d = follower->distance();
      bool want = d >= brakeFrom && d <= brakeTo;
      if (want && !braking) Press();
      if (!want && braking) Release();
      braking = want;
      maxSlide = std::max(maxSlide, std::fabs(Slide()));
      if (d < kRunUp) entrySpeed = follower->speed();
      Steps(1);
    }
    if (braking) Release();
    return vehicle->RolledOver();
  }
  float maxSlide = 0;
  float entrySpeed = 0;
};

TEST_F(SharpCurveRun, WithoutBrakingTheTruckRollsOverAndTheLevelFails) {
  EXPECT_TRUE(Run(-1, -1));
  world.RunFor(4, 0.02);
  EXPECT_EQ(completions, 1);
  EXPECT_FALSE(lastSuccess);
  EXPECT_LT(follower->distance(), road->length() - 1);
}

TEST_F(SharpCurveRun, BrakingThroughTheCurvePasses) {
  // From 20 m before the curve to its end (18.8 m of arc): slow enough, yet never to a stop.
  EXPECT_FALSE(Run(kRunUp - 20, kRunUp + 21));
  EXPECT_TRUE(follower->endReached());
  EXPECT_EQ(completions, 0);
  EXPECT_GT(maxSlide, 0.5f);  // it still visibly slides
}

}  // namespace
}  // namespace Game::Scripts::Driving

namespace Game::Scripts::Driving {
namespace {

// Every level's road makes a game with its tuned truck: flat out it rolls over somewhere, and a
// driver who brakes before the sharp curves (and only there) brings the cargo to the end.
class LevelRoads : public VehicleTest, public ::testing::WithParamInterface<int> {
 protected:
  LevelRoads() {
    KelvoNavigation::RegisterNavigationComponents(content->registry());
    RegisterFlowComponents(content->registry());
    Traffic::RegisterTrafficComponents(content->registry());
    EndGame::RegisterEndGameComponents(content->registry());
  }
  void Load() {
    engine::GameObject* levelObject = content->Instantiate("Levels/Level_" + std::to_string(GetParam()));
    ASSERT_NE(levelObject, nullptr);
    level = levelObject;
    vehicle = levelObject->GetComponentInChildren<VehicleAnimController>();
    ASSERT_NE(vehicle, nullptr);
    world.Step(0.02);
    follower = vehicle->SplineController();
    ASSERT_NE(follower, nullptr);
    road = follower->spline();
    root = &vehicle->transform();
  }
  // The slide a stretch of road ahead asks for at this speed (what an attentive driver reads).
  float SlideAhead(float speed) const {
    float here = follower->distance(), ahead = std::max(10.0f, speed * 1.4f), sharpest = 0;
    for (float d = here; d < here + ahead; d += 2.0f)
      sharpest = std::max(sharpest, Vector3::Angle(road->GetTangentAtDistance(d), road->GetTangentAtDistance(d + 2.0f)) *
                                        engine::kDeg2Rad / 2.0f);
    return vehicle->_overallAnimFactor * 0.5f * sharpest * speed * speed * Dt() * Dt() * vehicle->_roadSlipAnimFactor;
  }
  // Drives to the end or the roll-over; true when it rolled over.
  bool Run(bool careful) {
    Load();
    Tap();
    bool braking = false;
    for (int step = 0; step < 120 * 50 && !follower->endReached() && !vehicle->RolledOver() && !vehicle->InEndSequence(); ++step) {
      bool want = careful && SlideAhead(std::max(follower->speed(), vehicle->TargetSpeed())) > 2.6f;
      if (want != braking) want ? Press() : Release();
      braking = want;
      Steps(1);
    }
    if (braking) Release();
    return vehicle->RolledOver();
  }
};

TEST_P(LevelRoads, FlatOutRollsOver) {
  EXPECT_TRUE(Run(false));
  EXPECT_LT(follower->relativePosition(), 1.0f);
}

TEST_P(LevelRoads, BrakingBeforeTheSharpCurvesReachesTheEnd) {
  EXPECT_FALSE(Run(true));
  // The road's end, or the site at its end that takes the truck over.
  EXPECT_TRUE(follower->endReached() || vehicle->InEndSequence());
  // Only the site's end sequence may end the level here, and only as a delivery.
  EXPECT_TRUE(completions == 0 || lastSuccess);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelRoads, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace Game::Scripts::Driving
