/*
 * Runs followers inside a real World in fixed frames and compares the carrier's transform and the
 * reported place with speed times time. The fixture keeps the latest carrier and counts end
 * events, so a test can check both where the object went and how often it arrived. Most
 * expectations are small sums of frames, each frame covering speed x 0.02 metres at normal time
 * scale.
 */
#include "engine/spline/spline_follower.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include <cmath>
#include <vector>

#include "engine/core/world.h"

namespace engine {
namespace {

constexpr double kFrame = 0.02;

class SplineFollowerTest : public ::testing::Test {
 protected:
  Spline* MakeSpline(std::vector<Vector3> points) {
    SplineDef def;
    def.points = std::move(points);
    return world.CreateObject("road")->AddComponent<Spline>(def);
  }
  // Each call replaces carrier, while ends keeps counting across followers. The event handler
  // captures the fixture, so it must not be raised after the fixture is gone.
  SplineFollower* MakeFollower(Spline* spline, float speed, bool playOnStart = true) {
    SplineFollowerDef def;
    def.speed = speed;
    def.playOnStart = playOnStart;
    carrier = world.CreateObject("carrier");
    SplineFollower* f = carrier->AddComponent<SplineFollower>(def, spline);
    f->onEndReached.Add([this] { ++ends; });
    return f;
  }

  World world;
  GameObject* carrier = nullptr;
  int ends = 0;
};

TEST_F(SplineFollowerTest, DescendingRoadPitchesTheCarrierDown) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, -5, 20}, {0, -10, 40}});
  MakeFollower(road, 10);
  // Ten frames at 10 m/s cover 2 m, the distance at which the tangent is compared below.
  world.RunFrames(10, kFrame);
  Quaternion q = carrier->transform().rotation();
  EXPECT_GT(q.x, 0.0f);
  // For a pure turn about x, the quaternion's x is the sine of half the angle. A drop of 5 over 20
  // is about 14 degrees, so x is about 0.122.
  EXPECT_NEAR(q.x, std::sin(std::atan2(5.0f, 20.0f) / 2), 1e-3f);
  ExpectNear(carrier->transform().forward(), road->GetTangentAtDistance(2.0f), 1e-4f);
}

TEST_F(SplineFollowerTest, SitsAtTheStartBeforeTheFirstFrame) {
  Spline* road = MakeSpline({{3, 0, 0}, {3, 0, 10}});
  MakeFollower(road, 10);
  // No frame has run, so this pose can only come from the pending pose that a new follower starts
  // with.
  ExpectNear(carrier->transform().position(), {3, 0, 0}, 1e-5f);
}

TEST_F(SplineFollowerTest, RelativePositionGrowsLinearlyWithArcLength) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 20}, {10, 2, 30}, {25, 4, 32}, {30, 3, 60}});
  const float speed = 7.5f;
  SplineFollower* f = MakeFollower(road, speed);
  const float length = road->length();
  float travelled = 0;
  Vector3 prev = carrier->transform().position();
  for (int frame = 1; frame <= 200; ++frame) {
    world.Step(kFrame);
    // Each frame adds 0.15 m, giving 30 m after 200 frames. The control points alone span more
    // than 78 m, so the end is not reached and the growth stays linear.
    float expected = speed * static_cast<float>(kFrame) * static_cast<float>(frame);
    ASSERT_NEAR(f->relativePosition(), expected / length, 1e-5f) << frame;
    Vector3 p = carrier->transform().position();
    travelled += Vector3::Distance(prev, p);
    prev = p;
    ExpectNear(p, road->GetPointAtDistance(expected), 1e-3f);
  }
  // What the object really covered (chords of 0.15 m) matches speed x time.
  EXPECT_NEAR(travelled, speed * 200 * static_cast<float>(kFrame), 0.02f);
}

TEST_F(SplineFollowerTest, EndReachedFiresOnceAndAgainAfterARestart) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 10}});
  SplineFollower* f = MakeFollower(road, 10);
  // One step of 0.2 m is left, so an arrival one frame early or late would fail the checks around
  // the next step.
  world.RunFrames(49, kFrame);  // 9.8 m
  EXPECT_EQ(ends, 0);
  world.Step(kFrame);  // 10 m: arrives in this frame
  EXPECT_EQ(ends, 1);
  EXPECT_FLOAT_EQ(f->relativePosition(), 1.0f);
  EXPECT_TRUE(f->endReached());
  EXPECT_FALSE(f->isPlaying());
  // The follower stopped itself on arrival, so further frames must neither move it nor raise the
  // event again.
  world.RunFrames(20, kFrame);
  EXPECT_EQ(ends, 1);
  ExpectNear(carrier->transform().position(), {0, 0, 10}, 1e-4f);

  f->Play();  // a new run from the start
  // Play applies the start pose itself; no frame is needed before these two checks.
  EXPECT_FLOAT_EQ(f->relativePosition(), 0.0f);
  ExpectNear(carrier->transform().position(), {0, 0, 0}, 1e-4f);
  world.RunFrames(50, kFrame);
  EXPECT_EQ(ends, 2);
}

TEST_F(SplineFollowerTest, SpeedChangesTakeEffectWhileRunning) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 100}});
  SplineFollower* f = MakeFollower(road, 10);
  world.RunFrames(10, kFrame);  // 2 m
  f->SetSpeed(30);
  world.RunFrames(10, kFrame);  // + 6 m
  EXPECT_NEAR(f->distance(), 8.0f, 1e-3f);
  f->SetSpeed(-20);
  world.RunFrames(5, kFrame);  // - 2 m
  EXPECT_NEAR(f->distance(), 6.0f, 1e-3f);
  // These frames would cover 40 m backwards with only 6 m left, so the place must clamp at 0.
  world.RunFrames(100, kFrame);  // backwards stops at the start, no end event
  EXPECT_FLOAT_EQ(f->relativePosition(), 0.0f);
  EXPECT_EQ(ends, 0);
}

TEST_F(SplineFollowerTest, PauseAndStopHaltInPlaceAndPlayResumes) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 100}});
  SplineFollower* f = MakeFollower(road, 10);
  world.RunFrames(10, kFrame);
  // The second pass starts where the first ended: Pause halts at 2 m and resumes to 3 m, then Stop
  // halts at 3 m and resumes to 4 m.
  for (auto halt : {&SplineFollower::Pause, &SplineFollower::Stop}) {
    float before = f->distance();
    (f->*halt)();
    EXPECT_FALSE(f->isPlaying());
    world.RunFrames(10, kFrame);
    EXPECT_FLOAT_EQ(f->distance(), before);
    ExpectNear(carrier->transform().position(), {0, 0, before}, 1e-4f);
    f->Play();
    world.RunFrames(5, kFrame);
    EXPECT_NEAR(f->distance(), before + 1.0f, 1e-3f);
  }
}

TEST_F(SplineFollowerTest, WaitsForPlayWhenNotStartingByItself) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 100}});
  SplineFollower* f = MakeFollower(road, 10, /*playOnStart=*/false);
  world.RunFrames(10, kFrame);
  // An exact comparison works because Update returns before touching the place.
  EXPECT_EQ(f->distance(), 0.0f);
  f->Play();
  world.RunFrames(10, kFrame);
  EXPECT_NEAR(f->distance(), 2.0f, 1e-3f);
}

TEST_F(SplineFollowerTest, DisabledFollowerAndStoppedTimeDoNotMove) {
  Spline* road = MakeSpline({{0, 0, 0}, {0, 0, 100}});
  SplineFollower* f = MakeFollower(road, 10);
  world.RunFrames(10, kFrame);
  f->SetEnabled(false);
  world.RunFrames(10, kFrame);
  EXPECT_NEAR(f->distance(), 2.0f, 1e-3f);
  f->SetRelativePosition(0.5f);  // applies when enabled again
  // The place is already 0.5, or 50 m, but the transform still shows the 2 m from before
  // disabling.
  ExpectNear(carrier->transform().position(), {0, 0, 2}, 1e-3f);
  f->SetEnabled(true);
  ExpectNear(carrier->transform().position(), {0, 0, 50}, 1e-3f);

  world.SetTimeScale(0);
  world.RunFrames(10, kFrame);
  EXPECT_NEAR(f->distance(), 50.0f, 1e-3f);
  world.SetTimeScale(0.5);
  // Ten frames of 0.01 s scaled time at 10 m/s add 1 m.
  world.RunFrames(10, kFrame);  // half speed
  EXPECT_NEAR(f->distance(), 51.0f, 1e-3f);
}

TEST_F(SplineFollowerTest, SetSplineStartsTheNewPathFromItsBeginning) {
  Spline* first = MakeSpline({{0, 0, 0}, {0, 0, 10}});
  Spline* second = MakeSpline({{50, 0, 0}, {60, 0, 0}});
  SplineFollower* f = MakeFollower(first, 10);
  world.RunFrames(50, kFrame);
  ASSERT_EQ(ends, 1);
  // Arrival stopped the follower and a new spline does not restart it. It shows the new start pose
  // at once but needs Play to move.
  f->SetSpline(second);
  EXPECT_EQ(f->spline(), second);
  EXPECT_FLOAT_EQ(f->relativePosition(), 0.0f);
  ExpectNear(carrier->transform().position(), {50, 0, 0}, 1e-4f);
  ExpectNear(carrier->transform().forward(), {1, 0, 0}, 1e-4f);
  f->Play();
  world.RunFrames(25, kFrame);
  ExpectNear(carrier->transform().position(), {55, 0, 0}, 1e-3f);
  world.RunFrames(25, kFrame);
  EXPECT_EQ(ends, 2);

  // Losing the spline leaves the carrier where it was.
  f->SetSpline(first);
  // The run on the second spline also ended in a stop, so Play is needed again.
  f->Play();
  world.RunFrames(10, kFrame);
  world.Destroy(&first->gameObject());
  world.Step(kFrame);  // the spline is gone at the end of this frame
  Vector3 at = carrier->transform().position();
  world.RunFrames(10, kFrame);
  EXPECT_EQ(f->spline(), nullptr);
  // Zero tolerance holds because Update returns on a missing spline before it writes the
  // transform.
  ExpectNear(carrier->transform().position(), at, 0);
}

}  // namespace
}  // namespace engine
