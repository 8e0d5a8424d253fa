/*
 * Drives a trail through world steps and counts its points, with a 1 s lifetime and 0.5 m spacing.
 * Steps of 0.125 s are exact in binary, so ages reach the limit without rounding.
 */
#include "engine/render/trail_renderer.h"

#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace engine {
namespace {

class TrailRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrailRendererDef d;
    d.time = 1.0f;
    d.minVertexDistance = 0.5f;
    object = world.CreateObject("wheel");
    trail = object->AddComponent<TrailRenderer>(d);
  }
  void MoveAndStep(float dz, double seconds = 0.125) {
    object->transform().Translate({0, 0, dz});
    world.Step(seconds);
  }
  World world;
  GameObject* object = nullptr;
  TrailRenderer* trail = nullptr;
};

TEST_F(TrailRendererTest, PointsAreAddedOnlyAfterTheMinimumDistance) {
  // An empty trail takes its first point without any movement.
  world.Step(0.125);
  ASSERT_EQ(trail->positionCount(), 1u);
  MoveAndStep(0.4f);
  EXPECT_EQ(trail->positionCount(), 1u);
  MoveAndStep(0.1f);  // 0.5 m from the last point
  EXPECT_EQ(trail->positionCount(), 2u);
  EXPECT_EQ(trail->points().back().position, (Vector3{0, 0, 0.5f}));
}

TEST_F(TrailRendererTest, PointsExpireAfterTheTrailTime) {
  world.Step(0.125);
  MoveAndStep(1.0f);
  trail->emitting = false;
  // Points live 1 s: the first goes 1 s after it was added, the second one frame later.
  world.RunFrames(6, 0.125);
  // The ages are now 0.875 s and 0.75 s; one more step brings the first to exactly 1 s, which
  // already counts as expired.
  EXPECT_EQ(trail->positionCount(), 2u);
  world.Step(0.125);
  EXPECT_EQ(trail->positionCount(), 1u);
  world.Step(0.125);
  EXPECT_EQ(trail->positionCount(), 0u);
}

TEST_F(TrailRendererTest, NotEmittingAddsNothingAndReshowingStartsClean) {
  trail->emitting = false;
  for (int i = 0; i < 5; ++i) MoveAndStep(1.0f);
  EXPECT_EQ(trail->positionCount(), 0u);
  trail->emitting = true;
  MoveAndStep(1.0f);
  MoveAndStep(1.0f);
  EXPECT_EQ(trail->positionCount(), 2u);
  object->SetActive(false);
  object->transform().Translate({0, 0, 50});
  object->SetActive(true);
  // Checked before another step, since the next late update would add a point at the new position.
  EXPECT_EQ(trail->positionCount(), 0u);
}

}  // namespace
}  // namespace engine
