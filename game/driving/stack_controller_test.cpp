/*
 * Checks the tower's building, bending, spilling and roll-over, and the return of its items to the
 * pool, on a fixture that puts a controller on a bed under the level. The tests build the tower
 * through SetAnimValues and then drive it by direct calls or by stepping the world. The expected
 * numbers rest on 3 x 3 x 5 bricks of 0.6 x 0.35 x 1.0: 45 items, of which the 9 on floor 0 never
 * spill and 36 may. The last test needs no world and covers the list helpers alone.
 */
#include "game/driving/stack_controller.h"

#include <gtest/gtest.h>

#include "game/driving/driving_test_support.h"
#include "game/driving/list_extensions.h"

namespace Game::Scripts::Driving {
namespace {

using engine::Vector3;

// Leaves the tower unbuilt, so a test can change the level or the curve before it calls Build.
// SetAnimValues does not touch the curve, and each spill reads it afresh, so FlatCurve also works
// after Build.
class StackControllerTest : public DrivingWorld {
 protected:
  StackControllerTest() {
    bed = world.CreateObject("CargoBed", &level->transform());
    stack = bed->AddComponent<StackController>();
    stack->_spillCurve = engine::AnimationCurve::Linear(0, 0, 1, 1);
  }
  // The vehicle's defaults: range 3.8, threshold 3.7.
  void Build() { stack->SetAnimValues(10, 3.8f, 3.7f); }
  // A curve that is `value` everywhere, so one spill step is exactly due = n * value.
  void FlatCurve(float value) { stack->_spillCurve = engine::AnimationCurve({{0, value}, {1, value}}); }
  // Searches the whole world and not the controller's lists, because a spilled item has left those
  // lists.
  int FreeCount() const {
    int n = 0;
    for (const auto& f : world.FindObjectsOfType<StackObject>()) n += f->isFree() ? 1 : 0;
    return n;
  }

  engine::GameObject* bed;
  StackController* stack;
};

TEST_F(StackControllerTest, BuildsFiveNamedFloorsOfNineWithFloorZeroFirst) {
  Build();
  // An assertion that stops the test, because the loop indexes the floors up to 4.
  ASSERT_EQ(stack->StackFloors().size(), 5u);
  for (int i = 0; i < 5; ++i) {
    StackFloor* floor = stack->StackFloors()[static_cast<std::size_t>(i)].get();
    EXPECT_EQ(floor->gameObject().name(), "stackFloor-" + std::to_string(i));
    EXPECT_EQ(floor->StackObjectsOnFloor.size(), 9u);
    // A chain: each floor stands on the one below, one brick high.
    engine::Transform* expectedParent = i == 0 ? &bed->transform() : stack->StackFloors()[static_cast<std::size_t>(i - 1)]->Transform();
    EXPECT_EQ(floor->transform().parent(), expectedParent);
    EXPECT_FLOAT_EQ(floor->transform().localPosition().y, i == 0 ? 0.0f : 0.35f);
  }
  EXPECT_EQ(stack->StackCountOnStart(), 45);
  EXPECT_EQ(stack->BuildingStackObjects.size(), 45u);
  EXPECT_EQ(stack->SpillableStackObjects().size(), 36u);
  // Floor 0 is not shuffled, so its items must match one by one and in order.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(stack->BuildingStackObjects[static_cast<std::size_t>(i)], stack->StackFloors()[0]->StackObjectsOnFloor[static_cast<std::size_t>(i)]);
  // 3.7 x 0.1 = 0.37, and 3.8 - 0.37 = 3.43.
  EXPECT_NEAR(stack->LowerThreshold(), 0.37f, 1e-5f);
  EXPECT_NEAR(stack->SpillRange(), 3.43f, 1e-5f);
  // The grid is centred on the floor: rows along x, columns along z.
  engine::Transform& corner = stack->StackFloors()[0]->StackObjectsOnFloor[0]->transform();
  // Row 0, column 0: 0.6 x 0 - 0.6 x 2 x 0.5 = -0.6 along x, and 1.0 x 0 - 1.0 x 2 x 0.5 = -1.0
  // along z.
  EXPECT_FLOAT_EQ(corner.localPosition().x, -0.6f);
  EXPECT_FLOAT_EQ(corner.localPosition().z, -1.0f);
}

// Each failed attempt queues one further attempt and a successful one queues none, so the counts
// at the end would show a second build.
TEST_F(StackControllerTest, WithoutALevelTheWholeSetUpIsRetriedOneStepLater) {
  levelPresent = false;
  Build();
  Steps(3);
  EXPECT_FALSE(stack->IsBuilt());
  stack->AnimateStacks(3.0f, Vector3::zero(), 0);  // nothing to bend or spill yet, and no fault
  levelPresent = true;
  Steps(2);
  ASSERT_TRUE(stack->IsBuilt());
  EXPECT_EQ(stack->StackFloors().size(), 5u);  // built once, not once per retry
  EXPECT_EQ(stack->StackCountOnStart(), 45);
  EXPECT_EQ(stack->BuildingStackObjects.size(), 45u);
  EXPECT_EQ(stack->SpillableStackObjects().size(), 36u);
}

// The curve is flat, so spillAmount matters only through its sign: a negative one returns before
// the curve is read.
struct SpillCase {
  float curveValue;
  float spillAmount;
  int expectedFree;
};

TEST_F(StackControllerTest, SpillsOneFloorsShareOfTheDueItemsPerStep) {
  const SpillCase cases[] = {
      {0.3f, 1.0f, 1},   // due 10 of 36: one item
      {0.2f, 1.0f, 0},   // due 7: less than a floor's worth
      {1.0f, 1.0f, 4},   // due 36: four items per step
      {1.0f, -0.01f, 0}, // below the lower threshold: nothing whatever the curve
  };
  for (const SpillCase& c : cases) {
    SCOPED_TRACE(c.curveValue);
    // Every case needs the full 36 spillable items, since the due count is a share of what is
    // left. On the first pass this clears a tower that was never built, which the empty lists
    // allow.
    stack->ClearStack();
    Build();
    FlatCurve(c.curveValue);
    stack->SpillStackObjects(c.spillAmount, Vector3::zero());
    // A spilled item must leave both lists, so both shortfalls are compared with the same number.
    EXPECT_EQ(36 - static_cast<int>(stack->SpillableStackObjects().size()), c.expectedFree);
    EXPECT_EQ(45 - static_cast<int>(stack->BuildingStackObjects.size()), c.expectedFree);
  }
}

TEST_F(StackControllerTest, ASlideWithinTheLowerThresholdSpillsNothing) {
  Build();
  FlatCurve(1.0f);
  // (At exactly 0.37 the curve is read at 0, which a designer's curve keeps at 0.)
  stack->AnimateStacks(0.369f, Vector3::zero(), 0);
  stack->AnimateStacks(-0.369f, Vector3::zero(), 0);
  EXPECT_EQ(stack->SpillableStackObjects().size(), 36u);
  stack->AnimateStacks(-0.5f, Vector3::zero(), 0, false);  // in an end sequence: bends, never spills
  EXPECT_EQ(stack->SpillableStackObjects().size(), 36u);
  stack->AnimateStacks(-0.5f, Vector3::zero(), 0);
  // 0.5 - 0.37 leaves a positive excess, so all 36 are due and 36 / 9 = 4 go, leaving 32.
  EXPECT_EQ(stack->SpillableStackObjects().size(), 32u);
}

TEST_F(StackControllerTest, ItemsLeaveFromTheTopFloorDown) {
  Build();
  FlatCurve(1.0f);
  std::vector<engine::Handle<StackObject>> top = stack->StackFloors()[4]->StackObjectsOnFloor;
  // The due count shrinks with the list: 36 / 9 = 4, 32 / 9 = 3 and 29 / 9 = 3. These 10 items are
  // the 9 of the top floor and one of the floor below.
  for (int i = 0; i < 3; ++i) stack->SpillStackObjects(1.0f, Vector3::zero());  // 4 + 3 + 3 items
  for (const auto& item : top) EXPECT_TRUE(item->isFree());
  int freeBelow = 0;
  // The floor's own list still names the spilled item, which is what lets it be counted here.
  for (const auto& item : stack->StackFloors()[3]->StackObjectsOnFloor) freeBelow += item->isFree() ? 1 : 0;
  EXPECT_EQ(freeBelow, 1);
}

TEST_F(StackControllerTest, TheTowerLeansTowardTheSlide) {
  Build();
  // Repeated steps let the floors close in on their target tilt. The fixture's linear curve makes
  // only 6 items due here (0.63 / 3.43 of 36), less than a floor's share, so nothing spills.
  for (int i = 0; i < 200; ++i) stack->AnimateStacks(1.0f, Vector3::zero(), 0);
  engine::Transform& topItem = *stack->StackFloors()[4]->Transform();
  EXPECT_GT(topItem.position().x, 0.15f);  // a slide to the right bends the top to the right
  for (int i = 0; i < 400; ++i) stack->AnimateStacks(-1.0f, Vector3::zero(), 0);
  EXPECT_LT(topItem.position().x, -0.15f);
  // The x angle is -100 x 10 x 0.35 x 0.01 = -3.5 per floor, which carries the top toward negative
  // z.
  for (int i = 0; i < 400; ++i) stack->AnimateStacks(0, Vector3::zero(), 0.01f);  // speeding up tips it back
  EXPECT_LT(topItem.position().z, -0.1f);
}

// Leaning any way, no item of a floor reaches into the floor below: every bottom corner of a floor,
// seen from the floor under it, is at or above that floor's top. The lean itself stays.
TEST_F(StackControllerTest, ALeaningTowerBendsWithoutItsFloorsPassingIntoEachOther) {
  Build();
  // Covers sideways leans, speed leans and both together, because the lowest corner, and so the
  // pivot, differs between them.
  struct Lean {
    float amount, speedDiff;
  } leans[] = {{1.0f, 0}, {-1.0f, 0}, {0, 0.01f}, {0, -0.01f}, {3.0f, 0.02f}, {-2.5f, -0.015f}};
  const float halfX = 0.6f * 3 * 0.5f, halfZ = 1.0f * 3 * 0.5f, height = 0.35f;
  for (const Lean& lean : leans) {
    SCOPED_TRACE(::testing::Message() << "amount " << lean.amount << ", speed change " << lean.speedDiff);
    // One tower serves all the cases, so each needs enough steps to leave the lean of the case
    // before. Spilling is off, as only the floors matter here.
    for (int i = 0; i < 300; ++i) stack->AnimateStacks(lean.amount, Vector3::zero(), lean.speedDiff, false);
    const auto& floors = stack->StackFloors();
    for (std::size_t f = 1; f < floors.size(); ++f) {
      engine::Transform& below = *floors[f - 1]->Transform();
      engine::Transform& floor = *floors[f]->Transform();
      for (float x : {-halfX, halfX})
        for (float z : {-halfZ, halfZ}) {
          // In the lower floor's own space its top is the plane y = 0.35, however much it leans
          // itself. The pivot corner rests exactly on that plane, hence the small tolerance.
          Vector3 corner = below.InverseTransformPoint(floor.TransformPoint(Vector3(x, 0, z)));
          EXPECT_GE(corner.y, height - 1e-4f) << "floor " << f << " corner " << x << ", " << z;
        }
    }
    engine::Transform& top = *floors.back()->Transform();
    // A lean from speed alone has amount 0 and gets no sideways check.
    if (lean.amount > 0) {
      EXPECT_GT(top.position().x, 0.15f);
    } else if (lean.amount < 0) {
      EXPECT_LT(top.position().x, -0.15f);
    }
  }
}

TEST_F(StackControllerTest, RollOverFreesEveryItemButKeepsTheOnBoardList) {
  Build();
  stack->SetFreeAllStacks(Vector3(0.01f, 0, 0));
  // All 45 come free, floor 0 included, unlike in a spill.
  EXPECT_EQ(FreeCount(), 45);
  EXPECT_TRUE(stack->StackFloors().empty());
  EXPECT_EQ(stack->BuildingStackObjects.size(), 45u);
  for (const auto& item : stack->BuildingStackObjects) {
    EXPECT_EQ(item->transform().parent(), &level->transform());
    EXPECT_FALSE(item->_rb->isKinematic());
    EXPECT_TRUE(item->_boxCollider->enabled());
  }
  Steps(3);
  EXPECT_GT(stack->BuildingStackObjects[0]->_rb->velocity().x, 10.0f);  // 0.01 per step x 2000
}

TEST_F(StackControllerTest, SpilledItemsGoBackToThePoolAfterFiveRealSecondsEvenWhenPaused) {
  Build();
  std::size_t idleBefore = pool->IdleCount(StackObjectType::Brick);
  // 0.3 of 36 makes 10 due, which frees exactly one item, so the search below can find only that
  // one.
  FlatCurve(0.3f);
  stack->SpillStackObjects(1.0f, Vector3::zero());
  engine::Handle<StackObject> spilled;
  for (const auto& item : world.FindObjectsOfType<StackObject>())
    if (item->isFree()) spilled = item;
  ASSERT_TRUE(spilled);
  // With game time stopped, only a timer on real time can bring the item back. The checks at 4.9
  // and 5.1 seconds bracket the five-second delay.
  world.SetTimeScale(0);
  world.RunFor(4.9, 0.05);
  EXPECT_TRUE(spilled->gameObject().activeSelf());
  world.RunFor(0.2, 0.05);
  EXPECT_FALSE(spilled->gameObject().activeSelf());
  EXPECT_EQ(spilled->transform().parent(), &pool->transform());
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), idleBefore + 1);
}

TEST_F(StackControllerTest, GameEndReturnsEveryTakenItemAndTheTimerNoLongerFires) {
  Build();
  FlatCurve(0.3f);
  stack->SpillStackObjects(1.0f, Vector3::zero());
  // Read after the spill, so the 45 that come back are the 44 on board and the free one.
  std::size_t idle = pool->IdleCount(StackObjectType::Brick);
  gameEnded.Raise(true);
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), idle + 45);
  for (const auto& item : stack->BuildingStackObjects) EXPECT_FALSE(item->gameObject().activeSelf());
  // Runs past the five-second delay: a timer still pending for the spilled item would queue it
  // again and make the count 46.
  world.RunFor(6, 0.1);
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), idle + 45);  // no item queued twice
  gameEnded.Raise(true);  // unsubscribed once idle
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), idle + 45);
}

TEST_F(StackControllerTest, ADryPoolGrowsByATenthOfItsStartAmount) {
  Build();
  // Building takes 45 bricks and leaves the queue empty, so the next take has to spawn: a tenth of
  // 45 is 4.5, rounded up to 5.
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), 0u);
  StackObject* extra = pool->GetStackObjectFromPool(StackObjectType::Brick);
  ASSERT_NE(extra, nullptr);
  EXPECT_FALSE(extra->gameObject().activeSelf());
  EXPECT_EQ(pool->IdleCount(StackObjectType::Brick), 4u);  // ceil(4.5) = 5 made, one taken
}

TEST(ListExtensionsTest, ShuffleKeepsTheItemsAndIndexOfUsesIdentity) {
  engine::Random::InitState(7);
  // a, b and d hold equal values at different addresses, so a search by value would mix up a and b
  // and would find d.
  int a = 1, b = 1, c = 2;
  std::vector<int*> list{&a, &b, &c};
  Helpers::ListExtensions::Shuffle(list);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_NE(Helpers::ListExtensions::IndexOf(list, &a), Helpers::ListExtensions::IndexOf(list, &b));
  int d = 1;
  EXPECT_EQ(Helpers::ListExtensions::IndexOf(list, &d), -1);
  std::vector<int> numbers{1, 2, 3, 4};
  std::function<bool(const int&)> even = [](const int& v) { return v % 2 == 0; };
  // Twenty draws make a lucky pass unlikely: with half the numbers even, a helper that ignored the
  // condition would pass about once in a million runs.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Helpers::ListExtensions::GetRandomElement(numbers, even) % 2, 0);
  std::function<bool(const int&)> none = [](const int&) { return false; };
  // The bounds are indices with the upper one left out, so only the elements 3 and 4 can be drawn.
  // Nothing meets the condition, yet an element of that range still comes back.
  int last = Helpers::ListExtensions::GetRandomElement(numbers, 2, 4, none);  // gives up after 100 draws
  EXPECT_GE(last, 3);
}

}  // namespace
}  // namespace Game::Scripts::Driving
