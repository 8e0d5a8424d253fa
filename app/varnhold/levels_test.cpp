// Every template of the level list, loaded as the game loads it: its pieces fit together (the end
// site takes the truck at the road's foot, the crossings' lanes cross the road once and their
// lights turn red before the cars arrive, the signs and see-through trees stand where the truck
// and its camera pass), the autoplay pilot wins it with the cross traffic running, and every
// frame of the drive stays within the draw-call budget.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/varnhold/fairness.h"
#include "app/varnhold/level_trial.h"
#include "app/varnhold/person_pilot.h"
#include "app/varnhold/pilot.h"
#include "engine/camera/virtual_camera.h"
#include "engine/content/content_service.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/render/light.h"
#include "engine/render/particle_system.h"
#include "engine/render/render_settings.h"
#include "engine/render/renderer.h"
#include "engine/spline/spline_follower.h"
#include "engine/storage/database.h"
#include "engine/storage/default_stores.h"
#include "engine/storage/test_temp_dir.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/screen.h"
#include "game/driving/input_controller.h"
#include "game/driving/input_test_support.h"
#include "game/driving/level_link.h"
#include "game/driving/see_through.h"
#include "game/driving/vehicle_anim_controller.h"
#include "game/endgame/brick_end_game_controller.h"
#include "game/endgame/cargo_box_end_game.h"
#include "game/flow/confetti_behaviour.h"
#include "game/flow/level_behaviour.h"
#include "game/flow/player_data.h"
#include "game/flow/stats/player_stats.h"
#include "game/traffic/car_spawn_behaviour.h"
#include "game/traffic/obstacle_car_behaviour.h"
#include "game/ui/play_panels.h"

namespace varnhold {
namespace {

using engine::Vector2;
using engine::Vector3;
using Game::Scripts::Driving::VehicleAnimController;
using Game::Scripts::Traffic::CarSpawnBehaviour;

// The level list of the boot scene, in play order.
std::vector<std::string> LevelList() { return varnhold::LevelList(VARNHOLD_SOURCE_DIR "/content"); }

// A level trial with its own folder for the player's stats (the building's brick count), made
// before the trial opens its store there and removed after the trial is gone.
struct StatsFolder {
  engine::storage::testing::TempDir dir;
};
class LevelWorld : private StatsFolder, public LevelTrial {
 public:
  LevelWorld() : LevelTrial(VARNHOLD_SOURCE_DIR "/content", dir.path()) {}
  template <class P>
  std::string Play(float delay, P& pilot) {
    return LevelTrial::Play(delay, [&pilot](engine::World& w) { pilot.Fly(w); });
  }
};

TEST(Fairness, ASlideBeginsWhereItLastStoodSmallTowardTheSideItRollsTo) {
  struct Case {
    const char* what;
    std::vector<float> slides;  // one sample a second
    std::vector<float> begins;  // seconds
  };
  const Case cases[] = {
      {"never reaches the edge", {0, 1, 2, 3, 2, 0}, {}},
      {"one slide to the right", {0, 0.4f, 1, 2, 3.7f, 3.8f, 1}, {1}},
      {"to the left, from a slide to the right", {2, 0.6f, -0.3f, -2, -3.7f}, {2}},
      {"at the edge twice without settling: one slide", {0, 2, 3.7f, 3, 3.7f, 0}, {0}},
      {"two slides, one each way", {0, 3.7f, 0.2f, -1, -3.7f}, {0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<SlideSample> run;
    for (std::size_t i = 0; i < c.slides.size(); ++i) run.push_back({static_cast<float>(i), c.slides[i]});
    std::vector<float> begins;
    for (const SlideStart& s : SlideStarts(run, 3.6f)) begins.push_back(s.beginsAt);
    EXPECT_EQ(begins, c.begins) << c.what;
  }
}

class LevelTemplates : public ::testing::TestWithParam<std::string> {};

TEST(LevelList, HoldsAtLeastThirtyTemplatesWithEachEndSequenceInEveryThirdOfIt) {
  std::vector<std::string> list = LevelList();
  EXPECT_GE(list.size(), 30u);
  // Per third of the list: how many levels end with the bricks, the houses, the stairs.
  int seen[3][3] = {};
  for (std::size_t i = 0; i < list.size(); ++i) {
    LevelWorld w;
    ASSERT_TRUE(w.Load(list[i])) << list[i];
    int third = static_cast<int>(i * 3 / list.size());
    seen[third][0] += w.level->GetComponentsInChildren<Game::Scripts::EndGame::BrickEndGameTrigger>().size() > 0;
    seen[third][1] += w.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxEndGameController>().size() > 0;
    seen[third][2] += w.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxStairsEndGameController>().size() > 0;
  }
  const char* sites[] = {"bricks", "houses", "stairs"};
  for (int third = 0; third < 3; ++third)
    for (int site = 0; site < 3; ++site) EXPECT_GE(seen[third][site], 2) << sites[site] << " in third " << third + 1;
}

TEST_P(LevelTemplates, TheEndSiteTakesTheTruckAtTheRoadsFoot) {
  LevelWorld w;
  ASSERT_TRUE(w.Load(GetParam()));
  engine::Spline* road = w.vehicle->SplineController()->spline();
  ASSERT_NE(road, nullptr);
  // Exactly one end trigger, and the truck's box at the road's end reaches into it.
  std::vector<engine::BoxCollider*> triggers;
  for (auto* t : w.level->GetComponentsInChildren<Game::Scripts::EndGame::BrickEndGameTrigger>())
    triggers.push_back(t->GetComponent<engine::BoxCollider>());
  for (auto* t : w.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxEndGameController>())
    triggers.push_back(t->GetComponent<engine::BoxCollider>());
  for (auto* t : w.level->GetComponentsInChildren<Game::Scripts::EndGame::CargoBoxStairsEndGameController>())
    triggers.push_back(t->GetComponent<engine::BoxCollider>());
  ASSERT_EQ(triggers.size(), 1u);
  engine::BoxCollider* trigger = triggers[0];
  ASSERT_NE(trigger, nullptr);
  EXPECT_TRUE(trigger->isTrigger());
  Vector3 centre = trigger->transform().TransformPoint(trigger->center()), half = trigger->size() * 0.5f;
  Vector3 end = road->GetPointAtDistance(road->length());
  Vector3 heading = road->GetTangentAtDistance(road->length());
  EXPECT_GT(heading.z, 0.95f) << "the sites face +z: the road must arrive straight";
  EXPECT_LT(std::fabs(end.x - centre.x), half.x - 1.2f) << "the truck's width lies inside the trigger";
  const float truckHalfLength = 3.1f;
  EXPECT_GE(end.z + truckHalfLength, centre.z - half.z) << "the truck's nose reaches the trigger at the road's end";
  EXPECT_LE(end.z - truckHalfLength, centre.z + half.z);
  EXPECT_LT(std::fabs(end.y + 1.4f - centre.y), half.y + 1.3f);
}

TEST_P(LevelTemplates, EachLaneCrossesTheRoadOnceSquarelyAndItsLightIsRedBeforeTheCarsArrive) {
  LevelWorld w;
  ASSERT_TRUE(w.Load(GetParam()));
  engine::Spline* road = w.vehicle->SplineController()->spline();
  auto spawners = w.level->GetComponentsInChildren<CarSpawnBehaviour>();
  EXPECT_GE(spawners.size(), 1u) << "every level has cross traffic";
  for (CarSpawnBehaviour* traffic : spawners) {
    engine::Spline* lane = traffic->_spline.get();
    ASSERT_NE(lane, nullptr);
    // Stretches of the lane that come within reach of the truck (its width, a car's, and a slide).
    int meetings = 0;
    bool near = false;
    float meetAt = -1, nearest = 1e9f;
    for (float s = 0; s <= lane->length(); s += 0.5f) {
      Vector3 p = lane->GetPointAtDistance(s);
      float gap = (road->GetPointAtDistance(road->GetNearestDistance(p)) - p).magnitude();
      bool now = gap < 1.2f + 1.0f + 3.8f;
      if (now && !near) ++meetings;
      near = now;
      if (gap < nearest) {
        nearest = gap;
        meetAt = s;
      }
    }
    EXPECT_EQ(meetings, 1) << traffic->gameObject().name();
    EXPECT_LT(nearest, 0.5f) << "the lane runs through the road";
    float roadAt = road->GetNearestDistance(lane->GetPointAtDistance(meetAt));
    float angle = Vector3::Angle(road->GetTangentAtDistance(roadAt), lane->GetTangentAtDistance(meetAt));
    EXPECT_GT(angle, 60.0f);
    EXPECT_LT(angle, 120.0f);
    // The red light must be on before the first car's nose is on the road.
    auto* light = traffic->_trafficLightController.get();
    ASSERT_NE(light, nullptr);
    float redAt = traffic->_trafficLightStartEnd.x * lane->length() / traffic->_speed + light->RedTransitionDuration();
    float onRoadAt = (meetAt - 3.5f - 2.2f) / traffic->_speed;
    EXPECT_LT(redAt + 0.3f, onRoadAt) << "light of " << traffic->gameObject().name();
    EXPECT_GT(traffic->_trafficLightStartEnd.y * lane->length(), meetAt + 3.5f + 2.2f) << "green only once the last car is past";
  }
}

TEST_P(LevelTemplates, SignsSpanTheRoadAndSeeThroughTreesStandWhereTheCameraPasses) {
  LevelWorld w;
  ASSERT_TRUE(w.Load(GetParam()));
  engine::Spline* road = w.vehicle->SplineController()->spline();
  auto signs = w.level->GetComponentsInChildren<Game::Scripts::Driving::SlowSignBehaviour>();
  auto trees = w.level->GetComponentsInChildren<Game::Scripts::Driving::TransparencyBehaviour>();
  EXPECT_GE(signs.size(), 1u);
  EXPECT_GE(trees.size(), 1u);
  for (auto* sign : signs) {
    auto* box = sign->GetComponent<engine::BoxCollider>();
    ASSERT_NE(box, nullptr);
    Vector3 centre = sign->transform().TransformPoint(box->center());
    // The road's middle runs through the trigger, and the trigger lies across it.
    Vector3 local = sign->transform().InverseTransformPoint(road->GetPointAtDistance(road->GetNearestDistance(centre)));
    EXPECT_LT(std::fabs(local.x - box->center().x), box->size().x * 0.5f - 3.5f) << sign->gameObject().name();
    EXPECT_LT(std::fabs(local.z - box->center().z), box->size().z * 0.5f) << sign->gameObject().name();
  }
  for (auto* tree : trees) {
    Vector3 p = tree->transform().position();
    Vector3 q = road->GetPointAtDistance(road->GetNearestDistance(p));
    float ground = std::hypot(p.x - q.x, p.z - q.z);
    EXPECT_LT(ground, tree->_distance - 1.0f) << tree->gameObject().name() << ": the camera would never come near";
    EXPECT_GT(ground, 3.5f + 0.3f + 0.5f) << tree->gameObject().name() << ": its trunk stands on the road";
  }
}

TEST_P(LevelTemplates, WarnsOfEachDangerInTimeToReact) {
  // On a run at full speed: every curve that would roll the truck over is announced by the
  // slow-down caption in time to brake, every crossing has a light or shows early, and the level
  // opens with a calm stretch.
  LevelWorld w;
  ASSERT_TRUE(w.Load(GetParam()));
  FairnessFigures f = MeasureFairness(w);
  EXPECT_GT(f.seconds, 3.0f) << "the run reached the road's end";
  for (const std::string& shortfall : Shortfalls(f)) ADD_FAILURE() << "level " << GetParam() << ": " << shortfall;
}

TEST_P(LevelTemplates, ThePilotWinsItWithTheCrossTrafficRunning) {
  // Three phases of the traffic against the truck's start; each run is the same every time.
  for (float delay : {0.0f, 1.3f, 2.9f}) {
    LevelWorld w;
    ASSERT_TRUE(w.Load(GetParam()));
    Pilot pilot;
    EXPECT_EQ(w.Play(delay, pilot), "success") << "level " << GetParam() << ", start after " << delay << " s";
  }
}

// A won level celebrates before its game-over panel: the end site's confetti is in the air in
// front of the camera that shows the end of the sequence.
TEST_P(LevelTemplates, AWinLaunchesTheEndSitesConfettiInFrontOfItsCamera) {
  LevelWorld w;
  ASSERT_TRUE(w.Load(GetParam()));
  auto* behaviour = w.level->GetComponent<Game::Scripts::LevelBehaviour>();
  ASSERT_NE(behaviour, nullptr);
  auto& link = Game::Scripts::Driving::LevelLink::Current();
  auto record = link.complete;
  link.complete = [&](bool success, float delay) {  // the game's own ending as well as the record
    record(success, delay);
    behaviour->Complete(success, delay);
  };
  Pilot pilot;
  ASSERT_EQ(w.Play(0, pilot), "success");
  w.world.RunFrames(24, 1.0 / 60);  // 0.4 s: the game-over panel comes after 1 s
  auto confettis = w.level->GetComponentsInChildren<Game::Scripts::ConfettiBehaviour>();
  ASSERT_EQ(confettis.size(), 1u) << "one confetti under the end site, active at the end";
  engine::GameObject* camera = confettis[0]->transform().parent() ? &confettis[0]->transform().parent()->gameObject() : nullptr;
  ASSERT_TRUE(camera && camera->GetComponent<engine::VirtualCamera>()) << "the confetti rides on the end camera";
  std::size_t alive = 0, inView = 0;
  for (auto* ps : confettis[0]->gameObject().GetComponentsInChildren<engine::ParticleSystem>()) {
    for (const engine::Particle& p : ps->particles()) {
      ++alive;
      Vector3 local = camera->transform().InverseTransformPoint(p.position);
      if (local.z > 1 && Vector3::Angle(local, Vector3(0, 0, 1)) < 30) ++inView;
    }
  }
  EXPECT_GE(alive, 100u);
  EXPECT_GE(inView, alive * 9 / 10) << inView << " of " << alive << " particles in front of the end camera";
}

// A pilot told to wait lets the truck stand that long before its first tap, then taps at once.
TEST(PilotWait, TheFirstTapComesAfterTheWait) {
  for (float wait : {0.0f, 2.0f}) {
    LevelWorld w;
    ASSERT_TRUE(w.Load(LevelList().front()));
    Pilot pilot(PilotDef{.startWaitSeconds = wait});
    double startedAt = -1;
    for (int frame = 1; frame <= 6 * 60 && startedAt < 0; ++frame) {
      w.world.Step(1.0 / 60);
      pilot.Fly(w.world);
      if (w.vehicle->IsStarted()) startedAt = frame / 60.0;
    }
    EXPECT_GE(startedAt, wait) << "wait " << wait;
    EXPECT_LT(startedAt, wait + 0.1) << "wait " << wait;
  }
}

// Every frame of a drive, through the game's camera and sun with the shadow map on, stays within
// the draw-call budget of a phone frame.
TEST_P(LevelTemplates, EveryFrameOfItsDriveStaysWithinSixtyDraws) {
  constexpr int kDrawBudget = 60;
  LevelWorld w;  // it has the game's main camera
  engine::GameObject* sun = w.world.CreateObject("Sun");
  sun->transform().SetEulerAngles({50, -30, 0});
  sun->AddComponent<engine::Light>();
  engine::Renderer& renderer = w.world.GetService<engine::Renderer>();
  w.world.GetService<engine::RenderSettings>().shadows = engine::ShadowMode::Map;
  ASSERT_TRUE(w.Load(GetParam()));
  Pilot pilot;
  int most = 0, at = 0, frames = 0;
  for (double t = 0; t < 120 && !w.finished; t += 1.0 / 60, ++frames) {
    w.world.Step(1.0 / 60);
    pilot.Fly(w.world);
    if (renderer.lastFrame().plan.draws > most) {
      most = renderer.lastFrame().plan.draws;
      at = frames;
    }
  }
  EXPECT_TRUE(w.finished);
  EXPECT_GT(renderer.lastFrame().shadowCasters.size(), 0u) << "the shadow map was drawn";
  EXPECT_LE(most, kDrawBudget) << "frame " << at << " of level " << GetParam();
}

TEST_P(LevelTemplates, APlayerWhoSeesOnlyTheScreenWinsItAtEachTrafficTiming) {
  for (float delay : {0.0f, 1.3f, 2.9f}) {
    LevelWorld w;
    ASSERT_TRUE(w.Load(GetParam()));
    PersonPilot player;
    EXPECT_EQ(w.Play(delay, player), "success") << "level " << GetParam() << ", start after " << delay << " s";
  }
}

TEST(PersonPilot, BrakesAReactionTimeAfterTheCaptionAppearsAndNotBefore) {
  LevelWorld w;
  ASSERT_TRUE(w.Load("4"));  // its first sign is far down the road
  PersonPilot player;
  double shownAt = -1, pressedAt = -1;
  int released = 0;  // frames in a row without the brake
  w.LevelTrial::Play(0, [&](engine::World& world) {
    player.Fly(world);
    double now = world.time().time;
    bool pressed = Game::Scripts::Driving::InputController::IsPressed();
    if (shownAt < 0 && w.vehicle->IsStarted()) released = pressed ? 0 : released + 1;
    // Rolling free for half a second, and faster than it slows down to for a caption.
    if (shownAt < 0 && released > 30 && w.vehicle->SplineController()->speed() > PersonPilotDef{}.cautionSpeed + 5) {
      Game::Scripts::UINotification::Instance()->Show("Slow Down!!!");
      shownAt = now;
    }
    else if (shownAt >= 0 && pressedAt < 0 && pressed) pressedAt = now;
    if (pressedAt >= 0) w.finished = true;
  }, 20);
  ASSERT_GE(shownAt, 0);
  ASSERT_GE(pressedAt, 0) << "it never braked for the caption";
  EXPECT_GE(pressedAt - shownAt, 0.25 - 1e-6);
  EXPECT_LT(pressedAt - shownAt, 0.25 + 2.0 / 60);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTemplates, ::testing::ValuesIn(LevelList()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "Level_" + info.param; });

}  // namespace
}  // namespace varnhold
