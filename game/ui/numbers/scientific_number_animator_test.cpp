/*
 * Drives the animator in a small world with hand-stepped frames and checks the label text, the
 * value and how often the completion actions run.
 */
#include "game/ui/numbers/scientific_number_animator.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace Vantrel::FloatingPoint {
namespace {

class ScientificNumberAnimatorTest : public ::testing::Test {
 protected:
  // Declared before text, whose initializer uses it.
  engine::World world;
  engine::Text* text = world.CreateObject("Label")->AddComponent<engine::Text>();
};

TEST_F(ScientificNumberAnimatorTest, CountsOverTheTimerAndLandsOnTheTarget) {
  ScientificNumberAnimator animator(text, ScientificFloat(1.0f, 3));
  EXPECT_EQ(text->text, "1k");
  int completed = 0;
  animator.UpdateValue(ScientificFloat(2.0f, 3), 1.0f, [&] { ++completed; });
  // A quarter of the second adds a quarter of the difference: 1000 + 250.
  world.Step(0.25);
  EXPECT_EQ(text->text, "1.25k");
  world.RunFrames(2, 0.25);
  EXPECT_EQ(completed, 0);
  world.Step(0.25);
  EXPECT_EQ(text->text, "2k");
  EXPECT_EQ(completed, 1);
  // Further frames must not complete it again.
  world.RunFrames(3, 0.25);
  EXPECT_EQ(completed, 1);
}

TEST_F(ScientificNumberAnimatorTest, TimerZeroSetsTheTargetAtOnce) {
  ScientificNumberAnimator animator(text, ScientificFloat(5.0f, 0), [](const ScientificFloat& v) { return v.ToString(); });
  bool done = false;
  animator.UpdateValue(ScientificFloat(7.0f, 6), 0, [&] { done = true; });
  EXPECT_TRUE(done);
  EXPECT_EQ(text->text, "7E+6");
  EXPECT_TRUE(animator.GetValue() == ScientificFloat(7.0f, 6));
}

TEST_F(ScientificNumberAnimatorTest, AStoppedUpdateCompletesWithTheNewerOne) {
  ScientificNumberAnimator animator(text, ScientificFloat(1.0f, 2));
  int first = 0, second = 0;
  animator.UpdateValue(ScientificFloat(9.0f, 2), 1.0f, [&] { ++first; });
  // Halfway the value is 500; the second update counts down from there to 300.
  world.Step(0.5);
  animator.UpdateValue(ScientificFloat(3.0f, 2), 1.0f, [&] { ++second; });
  world.RunFrames(3, 0.25);
  // Stopping the first update does not run its action, which waits for the second to land.
  EXPECT_EQ(first + second, 0);
  world.Step(0.25);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(text->text, "300");
  // Both actions removed themselves when they ran, so this raise reaches neither.
  animator.Dispose();
  EXPECT_EQ(first + second, 2);
}

TEST_F(ScientificNumberAnimatorTest, DestroyingTheAnimatorMidUpdateStopsItsRoutine) {
  {
    ScientificNumberAnimator animator(text, ScientificFloat(1.0f, 2));
    animator.UpdateValue(ScientificFloat(9.0f, 2), 1.0f);
    world.Step(0.25);
  }
  const std::string shown = text->text;
  // Without the stop in the destructor, these frames would resume a routine that refers to a
  // destroyed animator.
  world.RunFrames(5, 0.25);
  EXPECT_EQ(text->text, shown);
}

}  // namespace
}  // namespace Vantrel::FloatingPoint
