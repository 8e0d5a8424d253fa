// The crossfade, the vehicle switch and the confetti on small scenes built in code.

#include <gtest/gtest.h>

#include <vector>

#include "engine/camera/virtual_camera.h"
#include "engine/core/world.h"
#include "engine/render/particle_system.h"
#include "engine/spline/spline_follower.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "game/flow/confetti_behaviour.h"
#include "game/flow/crossfade_behaviour.h"
#include "game/flow/level_behaviour.h"

namespace Game::Scripts {
namespace {

// Each test builds its own World, advances it by hand in fixed frames and collects callbacks or
// events in local variables, which it then compares with the expected order and timing.
// SecondsUntil drives the clock for the tests that wait, and MakeFade builds the object for the
// two crossfade tests. A frame of 1/64 s is an exact binary fraction, so summing frames adds no
// rounding error to the measured times.
constexpr double kFrame = 1.0 / 64;

// Seconds of real time until `done` holds, frame by frame (-1 when not within `limit`).
template <class P>
double SecondsUntil(engine::World& w, P done, double limit = 5) {
  // The condition is tested before the first step, so one that already holds gives 0. A condition
  // that never holds turns the helper into a plain way to let time pass: a limit of 1 runs 65
  // frames, as both 0 and 1 are visited.
  for (double t = 0; t <= limit; t += kFrame) {
    if (done()) return t;
    w.Step(kFrame);
  }
  return -1;
}

CrossfadeBehaviour* MakeFade(engine::World& w, engine::Color cover) {
  engine::GameObject* o = w.CreateObject("Fade");
  o->AddComponent<engine::Image>()->color = cover;
  auto* fade = o->AddComponent<CrossfadeBehaviour>();
  // The durations are set after the component is added, so they count only for transitions begun
  // later.
  fade->CrossfadeIn = 0.5f;
  fade->CrossfadeOut = 0.5f;
  return fade;
}

TEST(CrossfadeTest, UncoveringTakesCrossfadeOutTimesTheCoverAlphaOnRealTime) {
  for (float alpha : {1.0f, 0.8f}) {
    engine::World w;
    w.GetService<engine::TweenManager>();
    CrossfadeBehaviour* fade = MakeFade(w, engine::Color(0, 0, 0, alpha));
    EXPECT_FALSE(fade->gameObject().activeSelf()) << "the fade starts hidden";
    EXPECT_EQ(CrossfadeBehaviour::Instance(), fade);
    // With game time stopped, only a fade on real time can finish; one on scaled time would run
    // into the limit and give -1.
    w.SetTimeScale(0);
    bool covered = false;
    fade->BeginTransition([&] { covered = true; });
    EXPECT_TRUE(fade->gameObject().activeSelf());
    EXPECT_NEAR(SecondsUntil(w, [&] { return covered; }), 0.5, 2 * kFrame);
    bool uncovered = false;
    fade->EndTransition([&] { uncovered = true; });
    EXPECT_NEAR(SecondsUntil(w, [&] { return uncovered; }), 0.5 * alpha, 2 * kFrame) << alpha;
    EXPECT_FALSE(fade->gameObject().activeSelf());
    EXPECT_EQ(fade->Image()->color.a, 0.0f);
  }
}

TEST(CrossfadeTest, ASecondCoverCompletesTheFirstAtOnceAndASecondFadeDestroysItself) {
  engine::World w;
  w.GetService<engine::TweenManager>();
  CrossfadeBehaviour* fade = MakeFade(w, engine::Color(0, 0, 0, 1));
  std::vector<int> order;
  fade->BeginTransition([&] { order.push_back(1); });
  // One frame into a fade of 0.5 s, so the first cover is still running when the second begins.
  w.Step(kFrame);
  fade->BeginTransition([&] { order.push_back(2); });
  // No step lies between the second BeginTransition and this check, so the first callback must
  // have run inside that call.
  EXPECT_EQ(order, std::vector<int>{1}) << "the first callback (the level load) runs before the new fade";
  SecondsUntil(w, [&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  CrossfadeBehaviour* second = MakeFade(w, engine::Color(1, 1, 1, 1));
  // A handle is kept because the object is expected to be gone after the next step, when a raw
  // pointer would dangle.
  engine::Handle<engine::GameObject> secondObject(&second->gameObject());
  w.Step(kFrame);
  EXPECT_EQ(secondObject.get(), nullptr);
  EXPECT_EQ(CrossfadeBehaviour::Instance(), fade);
}

TEST(LevelBehaviourTest, SwitchVehicleLeavesExactlyTheChosenPairOn) {
  engine::World w;
  auto* level = w.CreateObject("Level")->AddComponent<LevelBehaviour>();
  for (int i = 0; i < 3; ++i) {
    VehicleCamPair pair;
    pair.SplineControl = w.CreateObject("Vehicle")->AddComponent<engine::SplineFollower>();
    pair.Camera = w.CreateObject("Cam")->AddComponent<engine::VirtualCamera>();
    level->_vehicleList.push_back(pair);
  }
  // The middle pair is chosen so that pairs both before and after it have to be switched off.
  level->_activeVehicleIndex = 1;
  std::vector<VehicleCamPair> selected;
  auto link = LevelBehaviour::VehicleSelected().Connect([&](const VehicleCamPair& p) { selected.push_back(p); });
  level->SwitchVehicle();
  for (int i = 0; i < 3; ++i) {
    const VehicleCamPair& p = level->_vehicleList[i];
    // A camera is switched by its enabled flag, a vehicle by the active state of its whole object.
    EXPECT_EQ(p.Camera->enabled(), i == 1) << i;
    EXPECT_EQ(p.SplineControl->gameObject().activeSelf(), i == 1) << i;
  }
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0], level->_vehicleList[1]);
  EXPECT_EQ(level->_activeVehicleIndex, 1);
}

TEST(LevelBehaviourTest, SuccessLaunchesConfettiBeforeCompletedAndFailureNone) {
  engine::World w;
  auto* level = w.CreateObject("Level")->AddComponent<LevelBehaviour>();
  engine::GameObject* confettiObject = w.CreateObject("Confetti");
  auto* ps = confettiObject->AddComponent<engine::ParticleSystem>();
  ps->Stop(true);  // confetti waits for the launch
  auto* confetti = confettiObject->AddComponent<ConfettiBehaviour>();
  confetti->_batches.push_back({{engine::Handle<engine::ParticleSystem>(ps)}, 0.0f});
  // Puts the end of the launch after Completed but still inside the one second that the test runs.
  confetti->_delayAfterSequence = 0.5f;
  EXPECT_TRUE(ConfettiBehaviour::SceneHasConfetti());
  std::vector<std::string> events;
  auto a = LevelBehaviour::Completed().Connect([&](bool s) { events.push_back(s ? "won" : "lost"); });
  auto b = ConfettiBehaviour::LaunchEnd().Connect([&] { events.push_back("confetti over"); });

  level->Complete(false, 0);
  SecondsUntil(w, [] { return false; }, 1);
  EXPECT_EQ(events, std::vector<std::string>{"lost"});
  EXPECT_FALSE(ps->isEmitting());

  events.clear();
  level->Complete(true, 0);
  EXPECT_TRUE(ps->isEmitting()) << "confetti plays at once, before Completed";
  // Even with a delay of 0, Completed is not raised inside Complete but during a later step.
  EXPECT_TRUE(events.empty());
  SecondsUntil(w, [] { return false; }, 1);
  EXPECT_EQ(events, (std::vector<std::string>{"won", "confetti over"}));

  // Disabling the component is enough for the scene to count as having no confetti, though its
  // object still exists.
  confetti->SetEnabled(false);
  EXPECT_FALSE(ConfettiBehaviour::SceneHasConfetti());
}

}  // namespace
}  // namespace Game::Scripts
