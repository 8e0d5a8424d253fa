#include "engine/tween/tweens.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Starts its tweens the way game components do: through the front, from its own callbacks.
class Bouncer : public Component {
 public:
  int calls = 0;
  void Start() override {
    Tweens(*this).LocalMove({0, 2, 0}, 0.5f).SetEase(Ease::Linear);
    Tweens(transform()).Scale(2.0f, 0.5f).SetEase(Ease::Linear);
    Tweens(gameObject()).DelayedCall(1.0f, [this] { ++calls; });
  }
};

TEST(TweensTest, TheFrontDrivesTheManagerWithTheObjectAsTarget) {
  World world;
  Bouncer* b = world.CreateObject("b")->AddComponent<Bouncer>();
  world.Step(0.1);  // Start: the tweens count from the next frame
  world.RunFrames(2, 0.125);
  ExpectNear(b->transform().localPosition(), {0, 1, 0});
  world.RunFrames(2, 0.125);
  EXPECT_EQ(b->transform().localPosition(), Vector3(0, 2, 0));  // the exact end, on time
  EXPECT_EQ(b->transform().localScale(), Vector3(2, 2, 2));
  world.RunFrames(4, 0.125);
  EXPECT_EQ(b->calls, 1);

  EXPECT_EQ(world.GetService<TweenManager>().activeCount(), 0u);
  Tweens(*b).LocalMoveX(5, 1.0f);
  Tweens(*b).DelayedCall(0.1f, [b] { ++b->calls; });
  EXPECT_EQ(Tweens(*b).Kill(), 2);  // the delayed call belongs to the object too
  world.RunFrames(10, 0.1);
  EXPECT_EQ(b->calls, 1);
  EXPECT_EQ(b->transform().localPosition().x, 0.0f);
}

TEST(TweensTest, ADelayedCallNeverRunsOnceItsObjectIsGone) {
  World world;
  GameObject* o = world.CreateObject("o");
  int calls = 0;
  Tweens(*o).DelayedCall(0.2f, [&] { ++calls; });
  world.Destroy(o);
  world.RunFrames(5, 0.1);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace engine
