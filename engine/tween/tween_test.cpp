/*
 * Drives the world's tween service frame by frame with fixed time steps and checks what tweens
 * write, when their callbacks run and how they end. The fixture gives each test its own world,
 * manager and target object; a test sets up tweens, steps the world, then compares the target or a
 * captured local with a value worked out from the time passed. At time scale 1, n steps of s
 * seconds put an undelayed tween made before them at n * s. Several tests run two equal tweens
 * side by side, one with a callback and one without, because the latter takes a shorter way
 * through the frame that must give the same values.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace engine {
namespace {

// A stand-in for a UI image or material: a colour behind a getter and a setter.
class Tint : public Component {
 public:
  Color color = Color::white();
};

class TweenTest : public ::testing::Test {
 protected:
  // Runs frames of `seconds` each.
  void Frames(int n, double seconds) { world.RunFrames(n, seconds); }
  // Measures the angle between two orientations, so 0 and 360 degrees compare as equal. Whole
  // turns therefore show only in the values checked part way, not in the end value.
  static float AngleBetween(Quaternion a, Quaternion b) { return Quaternion::Angle(a, b); }

  // Must stay the first member: the members below are initialised from it in declaration order,
  // and it is destroyed after them.
  World world;
  TweenManager& tweens = world.GetService<TweenManager>();
  GameObject* object = world.CreateObject("target");
  Transform& tr = object->transform();
};

// Six steps of 0.05 s make up the 0.3 s. Neither 0.05 nor 0.3f is exact in binary, so completing
// in frame 6 and not in frame 7 needs an end test that forgives rounding.
TEST_F(TweenTest, OutBackScaleOvershootsThenLandsExactlyAndCompletesOnceOnTime) {
  tr.SetLocalScale(Vector3::one() * 0.3f);
  int completed = 0;
  std::uint64_t completedFrame = 0;
  Tween t = tweens.Scale(*object, Vector3::one(), 0.3f).SetEase(Ease::OutBack).OnComplete([&] {
    ++completed;
    completedFrame = world.time().frameCount;
  });
  float peak = 0;
  for (int frame = 1; frame <= 5; ++frame) {
    world.Step(0.05);
    peak = std::max(peak, tr.localScale().x);
    EXPECT_EQ(completed, 0) << "frame " << frame;
  }
  // The scale runs over a span of 0.7, from 0.3 to 1, so passing 1.05 takes an overshoot of more
  // than 7 % of the span (0.05 / 0.7).
  EXPECT_GT(peak, 1.05f);  // the back curve shoots past the end before settling
  world.Step(0.05);        // 0.3 s have passed
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(completedFrame, 6u);
  EXPECT_EQ(tr.localScale(), Vector3::one());
  EXPECT_FALSE(t.IsActive());
  Frames(10, 0.05);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(tweens.activeCount(), 0u);
}

// Four loops of 0.5 s: up, down, up, down. At 0.7 s the second loop is 0.2 / 0.5 = 0.4 of its way
// back, hence 1.1 - 0.04 = 1.06. An even loop count ends on the start value, which is compared
// exactly because the last write is not interpolated.
TEST_F(TweenTest, FourYoyoLoopsPulseAndEndAtTheStartValue) {
  int completed = 0;
  tweens.Scale(*object, Vector3::one() * 1.1f, 0.5f)
      .SetEase(Ease::Linear)
      .SetLoops(4, LoopType::Yoyo)
      .OnComplete([&] { ++completed; });
  Frames(5, 0.1);
  EXPECT_NEAR(tr.localScale().x, 1.1f, 1e-5f);  // grown
  Frames(2, 0.1);
  EXPECT_NEAR(tr.localScale().x, 1.06f, 1e-5f);  // shrinking
  Frames(8, 0.1);
  EXPECT_NEAR(tr.localScale().x, 1.1f, 1e-5f);  // grown again at 1.5 s
  Frames(4, 0.1);
  EXPECT_EQ(completed, 0);
  world.Step(0.1);  // 2 s in all
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(tr.localScale(), Vector3::one());
}

TEST_F(TweenTest, PrependedIntervalDelaysAStaggeredSequenceWhoseMembersOverlap) {
  std::vector<GameObject*> bricks;
  std::vector<int> pairsDone(3, 0);
  int sequenceDone = 0;
  Sequence seq = tweens.CreateSequence();
  const float duration = 0.2f, stagger = 0.1f;
  for (int i = 0; i < 3; ++i) {
    GameObject* b = world.CreateObject("brick");
    bricks.push_back(b);
    Vector3 slot(static_cast<float>(i + 1), 0, 4);
    // All joined tweens share one start on the timeline, and their own delays of 0, 0.1 and 0.2 s
    // do the staggering. `i` is captured by value because the callback runs long after this loop
    // has ended; the counters are captured by reference and outlive the frames run below.
    seq.Join(tweens.Jump(*b, slot, 5, 1, duration).SetEase(Ease::Linear).SetDelay(stagger * i).OnComplete([&, i] {
      ++pairsDone[static_cast<std::size_t>(i)];
    }));
    seq.Join(tweens.Rotate(*b, Vector3(0, 90, 0), duration).SetDelay(stagger * i));
  }
  seq.OnComplete([&] { ++sequenceDone; });
  // Called after the members are placed, so it has to move them all. The length becomes 2 s of
  // interval, 0.2 s for the largest delay and 0.2 s of movement, 2.4 s in all.
  seq.PrependInterval(2);
  EXPECT_FLOAT_EQ(seq.Duration(), 2.0f + stagger * 2 + duration);

  Frames(79, 0.025);  // 1.975 s: still inside the interval, nothing has moved
  for (GameObject* b : bricks) EXPECT_EQ(b->transform().position(), Vector3::zero());
  Frames(7, 0.025);  // 2.15 s: the first brick is 3/4 along, the second 1/4, the third waits
  EXPECT_GT(bricks[0]->transform().position().y, 0.0f);
  EXPECT_GT(bricks[1]->transform().position().y, 0.0f);
  // The arc is the parabola 4 * h * t * (1 - t) over a straight line that stays at y = 0. At 2.15
  // s the first brick has used 0.15 of its 0.2 s, so t = 0.75 and the height is 3.75.
  EXPECT_NEAR(bricks[0]->transform().position().y, 5 * 4 * 0.75f * 0.25f, 1e-3f);
  EXPECT_EQ(bricks[2]->transform().position(), Vector3::zero());
  EXPECT_EQ(pairsDone[0], 0);
  Frames(2, 0.025);  // 2.2 s: the first lands while the second is in the air
  EXPECT_EQ(pairsDone[0], 1);
  EXPECT_EQ(bricks[0]->transform().position(), Vector3(1, 0, 4));
  EXPECT_LT(AngleBetween(bricks[0]->transform().rotation(), Quaternion::Euler(0, 90, 0)), 0.01f);
  EXPECT_GT(bricks[1]->transform().position().y, 0.0f);
  Frames(7, 0.025);
  EXPECT_EQ(sequenceDone, 0);
  world.Step(0.025);  // 2.4 s: the last brick lands
  EXPECT_EQ(sequenceDone, 1);
  EXPECT_EQ(pairsDone, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(bricks[2]->transform().position(), Vector3(3, 0, 4));
  EXPECT_EQ(tweens.activeCount(), 0u);
}

// The interval must shift not only the tweens already placed but also the remembered start that
// Join uses. Here `a` moves from 0 to 2 s and `b` has to follow it there. The duration would be 3
// s even if `b` had been placed at 0, so the positions at 1 s are what tell the two apart.
TEST_F(TweenTest, JoinAfterAPrependedIntervalStartsWithTheTweenPlacedLast) {
  GameObject* a = world.CreateObject("a");
  GameObject* b = world.CreateObject("b");
  Sequence seq = tweens.CreateSequence();
  seq.Append(tweens.Move(*a, {1, 0, 0}, 1).SetEase(Ease::Linear));
  seq.PrependInterval(2);
  seq.Join(tweens.Move(*b, {0, 1, 0}, 1).SetEase(Ease::Linear));
  EXPECT_FLOAT_EQ(seq.Duration(), 3);
  Frames(10, 0.1);  // 1 s: inside the interval, neither has moved
  EXPECT_EQ(a->transform().position(), Vector3::zero());
  EXPECT_EQ(b->transform().position(), Vector3::zero());
  Frames(15, 0.1);  // 2.5 s: both halfway
  EXPECT_NEAR(a->transform().position().x, 0.5f, 1e-4f);
  EXPECT_NEAR(b->transform().position().y, 0.5f, 1e-4f);
}

TEST_F(TweenTest, KillingWithAndWithoutCompletion) {
  struct Case {
    const char* name;
    bool complete;
    bool byTarget;
    float expectedX;
    int expectedCompletions;
  };
  // Without completion the value stays where 0.2 s of linear movement towards 5 left it, at 1.
  // OnKill is expected once in each of the four cases, whether or not OnComplete runs.
  const Case cases[] = {
      {"handle, completing", true, false, 5.0f, 1},
      {"target, completing", true, true, 5.0f, 1},
      {"handle, not completing", false, false, 1.0f, 0},
      {"target, not completing", false, true, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one object, and a tween reads its start value when it starts, so the
    // previous case's result has to be cleared before the first frame.
    tr.SetPosition(Vector3::zero());
    int completed = 0, killed = 0;
    Tween t = tweens.MoveX(*object, 5, 1).SetEase(Ease::Linear).OnComplete([&] { ++completed; }).OnKill([&] {
      ++killed;
    });
    Frames(2, 0.1);
    if (c.byTarget)
      EXPECT_EQ(tweens.KillTweensOf(tr, c.complete), 1);
    else
      t.Kill(c.complete);
    EXPECT_FALSE(t.IsActive());
    EXPECT_NEAR(tr.position().x, c.expectedX, 1e-5f);
    EXPECT_EQ(completed, c.expectedCompletions);
    EXPECT_EQ(killed, 1);
    // Runs well past the 1 s duration, so a tween that was still being advanced would write or
    // call back again here.
    Frames(20, 0.1);
    EXPECT_NEAR(tr.position().x, c.expectedX, 1e-5f);
    EXPECT_EQ(completed, c.expectedCompletions);
    EXPECT_EQ(killed, 1);
  }
}

// Completing during the delay must not skip the start: the start value is read and OnStart runs
// before the end is applied and OnComplete runs.
TEST_F(TweenTest, CompleteBeforeTheDelayEndsStillStartsAndLandsOnTheEnd) {
  std::vector<std::string> calls;
  Tween t = tweens.LocalMove(*object, Vector3(1, 2, 3), 1)
                .SetDelay(5)
                .OnStart([&] { calls.push_back("start"); })
                .OnComplete([&] { calls.push_back("complete"); });
  world.Step(0.1);
  t.Complete();
  // The tween is gone after the first call, so this one must do nothing; otherwise `calls` would
  // hold a second "complete".
  t.Complete();
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "complete"}));
  EXPECT_EQ(tr.localPosition(), Vector3(1, 2, 3));
}

TEST_F(TweenTest, UnscaledTweensRunAtTimeScaleZeroWhileScaledOnesStop) {
  float scaled = 0, unscaled = 0;
  bool unscaledDone = false;
  // An empty target never counts as gone, so these tweens are ended only by time or by a kill.
  tweens.ToFloat(nullptr, [&] { return scaled; }, [&](float v) { scaled = v; }, 1, 1).SetEase(Ease::Linear);
  tweens.ToFloat(nullptr, [&] { return unscaled; }, [&](float v) { unscaled = v; }, 1, 1)
      .SetEase(Ease::Linear)
      .SetUpdate(true)
      .OnComplete([&] { unscaledDone = true; });
  world.SetTimeScale(0);
  Frames(5, 0.1);
  EXPECT_NEAR(unscaled, 0.5f, 1e-5f);
  EXPECT_EQ(scaled, 0.0f);
  Frames(5, 0.1);
  EXPECT_TRUE(unscaledDone);
  EXPECT_EQ(unscaled, 1.0f);
  EXPECT_EQ(scaled, 0.0f);
  // At half speed, two frames of 0.1 s advance the scaled tween by 0.1 s, so it continues from 0
  // and does not catch up on the second spent at scale 0.
  world.SetTimeScale(0.5);
  Frames(2, 0.1);
  EXPECT_NEAR(scaled, 0.1f, 1e-5f);
  world.SetTimeScale(0);
  scaled = 42;  // a stopped tween does not write over what others set
  Frames(3, 0.1);
  EXPECT_EQ(scaled, 42.0f);
}

// Covers three ways to lose a target: a game object, a component on an object that itself stays,
// and the target of a tween inside a sequence, which must silence the sequence's own callbacks
// too.
TEST_F(TweenTest, DestroyedTargetEndsTheTweenQuietly) {
  GameObject* holder = world.CreateObject("image");
  Tint* tint = holder->AddComponent<Tint>();
  int calls = 0;
  auto count = [&] { ++calls; };
  Tween move = tweens.Move(*object, Vector3(10, 0, 0), 1).OnUpdate(count).OnComplete(count).OnKill(count);
  // The accessors hold a raw pointer to the component, so the manager has to check the handle
  // given as target before it calls either of them.
  Tween fade = tweens.ToAlpha(
      Handle<Object>(tint), [tint] { return tint->color; }, [tint](Color c) { tint->color = c; }, 0, 1);
  fade.OnUpdate(count).OnComplete(count).OnKill(count);
  Sequence seq = tweens.CreateSequence();
  GameObject* rider = world.CreateObject("rider");
  seq.Append(tweens.MoveY(*rider, 3, 1)).OnComplete(count).OnKill(count);
  Frames(3, 0.1);
  // Shows that the counter does run while the targets live, so the zero expected further down
  // means silence and not a callback that was never attached.
  ASSERT_GT(calls, 0);
  world.Destroy(object);
  world.Destroy(tint);
  world.Destroy(rider);
  world.Step(0.1);  // the destroys happen at the end of this frame
  // Reset only after the frame that carries out the destroys, because the tweens still advance and
  // count updates earlier in that frame.
  calls = 0;
  Frames(20, 0.1);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(move.IsActive());
  EXPECT_FALSE(fade.IsActive());
  EXPECT_FALSE(seq.IsActive());
  EXPECT_EQ(tweens.activeCount(), 0u);
}

// A handle whose object is gone must not be taken for an empty one: an empty target never counts
// as lost, while this one has to end the tween before its first write.
TEST_F(TweenTest, TargetAlreadyGoneWhenTheTweenIsMadeNeverWrites) {
  GameObject* holder = world.CreateObject("image");
  Tint* tint = holder->AddComponent<Tint>();
  Handle<Object> stale(tint);
  world.DestroyImmediate(holder);
  int writes = 0;
  Tween t = tweens.ToFloat(stale, [] { return 0.0f; }, [&](float) { ++writes; }, 1, 1);
  Frames(3, 0.1);
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(t.IsActive());
}

// A delayed call has no target of its own, so the link alone ties it to `owner`. It would fire in
// the fifth frame; the owner is destroyed in the second.
TEST_F(TweenTest, LinkedObjectGoneSilencesADelayedCall) {
  GameObject* owner = world.CreateObject("owner");
  int fired = 0;
  Tween call = tweens.DelayedCall(0.5f, [&] { ++fired; }).SetLink(Handle<Object>(owner));
  world.Step(0.1);
  world.Destroy(owner);
  Frames(10, 0.1);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(call.IsActive());
}

struct RotationCase {
  const char* name;
  float fromZ;
  float endZ;
  RotateMode mode;
  bool relative;
  float atQuarter;  // expected z angle a quarter of the way
  float atHalf;
  float atEnd;
};

TEST_F(TweenTest, EulerRotationModes) {
  // For 350 to 10 by the literal difference, the turn is -340 degrees: 350 - 85 = 265 after a
  // quarter, 350 - 170 = 180 at half. The relative case treats 90 as an amount, so it runs from 30
  // to 120 and passes 52.5 and 75.
  const RotationCase cases[] = {
      {"shortest 350 -> 10 passes 0", 350, 10, RotateMode::Fast, false, 355, 0, 10},
      {"shortest 10 -> 350 passes 0", 10, 350, RotateMode::Fast, false, 5, 0, 350},
      {"beyond 360 turns the literal difference", 0, 720, RotateMode::FastBeyond360, false, 180, 0, 0},
      {"beyond 360 goes the long way", 350, 10, RotateMode::FastBeyond360, false, 265, 180, 10},
      {"relative turn by 90", 30, 90, RotateMode::Fast, true, 52.5f, 75, 120},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the first frame of the new tween, which reads its start from here. The
    // tween of the previous case has ended by then, so it cannot write over this.
    tr.SetLocalEulerAngles(Vector3(0, 0, c.fromZ));
    Tween t = tweens.LocalRotate(*object, Vector3(0, 0, c.endZ), 1, c.mode).SetEase(Ease::Linear).SetRelative(c.relative);
    Frames(25, 0.01);
    EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::Euler(0, 0, c.atQuarter)), 0.05f);
    Frames(25, 0.01);
    EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::Euler(0, 0, c.atHalf)), 0.05f);
    Frames(50, 0.01);
    EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::Euler(0, 0, c.atEnd)), 0.05f);
    EXPECT_FALSE(t.IsActive());
  }
}

// From replaces the start and keeps the end, and the shortest way has to be found from the new
// start: 5 to -5 is 10 degrees through 0. Nothing has been stepped when the first check runs, so
// the value must have been written by From itself.
TEST_F(TweenTest, FromValueIsShownAtOnceAndRotatesTheShortWay) {
  tweens.LocalRotate(*object, Vector3(0, 0, -5), 0.1f).SetEase(Ease::Linear).From(Vector3(0, 0, 5));
  EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::Euler(0, 0, 5)), 0.01f);
  Frames(5, 0.01);
  EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::identity()), 0.05f);  // through 0, not 180
}

// Two tweens turn `object` at once and both must count: 90 + 45 = 135, where tweens writing
// absolute rotations would overwrite each other. After 1.25 s both have ended, while the endless
// spin has turned 450 degrees, which looks like 90.
TEST_F(TweenTest, AdditiveRotationsAddUpAndEndlessSpinsKeepTurning) {
  GameObject* spinner = world.CreateObject("spinner");
  Tween spin = tweens.BlendableRotateBy(*spinner, Vector3(0, 0, 360), 1).SetEase(Ease::Linear).SetLoops(-1);
  tweens.BlendableLocalRotateBy(*object, Vector3(0, 0, 90), 1).SetEase(Ease::Linear);
  tweens.BlendableLocalRotateBy(*object, Vector3(0, 0, 45), 0.5f).SetEase(Ease::Linear);
  Frames(125, 0.01);
  EXPECT_LT(AngleBetween(spinner->transform().rotation(), Quaternion::Euler(0, 0, 90)), 0.1f);
  EXPECT_LT(AngleBetween(tr.localRotation(), Quaternion::Euler(0, 0, 135)), 0.05f);
  EXPECT_TRUE(spin.IsActive());
}

TEST_F(TweenTest, DelayPostponesTheStartAndTheReadingOfTheStartValue) {
  int started = 0;
  std::uint64_t startFrame = 0;
  tweens.MoveX(*object, 10, 1).SetEase(Ease::Linear).SetDelay(1).OnStart([&] {
    ++started;
    startFrame = world.time().frameCount;
  });
  // The move at 0.5 s falls inside the 1 s delay. A start value read at creation would be 0 and
  // give 5 at the last check; read when the delay ends it is 2, which gives 2 + 8 * 0.5 = 6.
  Frames(5, 0.1);
  tr.SetPosition(Vector3(2, 0, 0));  // moved by someone else before the tween starts
  Frames(4, 0.1);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(tr.position().x, 2.0f);
  world.Step(0.1);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(startFrame, 10u);
  Frames(5, 0.1);
  EXPECT_NEAR(tr.position().x, 6.0f, 1e-4f);  // halfway from 2 to 10
}

TEST_F(TweenTest, EndlessLoopsRunUntilKilled) {
  float v = 0;
  int steps = 0, completes = 0;
  Tween t = tweens.ToFloat(nullptr, [&] { return v; }, [&](float x) { v = x; }, 1, 0.5f)
                .SetEase(Ease::Linear)
                .SetLoops(-1)
                .OnStepComplete([&] { ++steps; })
                .OnComplete([&] { ++completes; });
  // 41 frames of 0.25 s are 10.25 s: 20 whole loops of 0.5 s and half of the next. Both lengths
  // are exact in binary, so the loop count does not depend on rounding.
  Frames(41, 0.25);
  EXPECT_TRUE(t.IsPlaying());
  EXPECT_NEAR(v, 0.5f, 1e-4f);
  EXPECT_EQ(steps, 20);
  t.Kill();
  Frames(4, 0.25);
  EXPECT_NEAR(v, 0.5f, 1e-4f);
  EXPECT_EQ(completes, 0);
}

TEST_F(TweenTest, PlainAndObservedTweensShowTheSameValues) {
  // A tween with nothing to call takes a shorter way through the frame; it must not differ.
  struct Case {
    Ease ease;
    int loops;
    LoopType type;
    float delay;
  };
  const Case cases[] = {{Ease::OutQuad, 3, LoopType::Yoyo, 0.0f},
                        {Ease::InOutBack, -1, LoopType::Restart, 0.25f},
                        {Ease::OutExpo, 2, LoopType::Restart, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.ease));
    float plain = 0, observed = 0;
    int updates = 0;
    tweens.ToFloat(nullptr, [&] { return plain; }, [&](float v) { plain = v; }, 3, 0.35f)
        .SetEase(c.ease).SetLoops(c.loops, c.type).SetDelay(c.delay);
    // Having OnUpdate set is what puts this tween on the full way; everything else equals the
    // plain one.
    tweens.ToFloat(nullptr, [&] { return observed; }, [&](float v) { observed = v; }, 3, 0.35f)
        .SetEase(c.ease).SetLoops(c.loops, c.type).SetDelay(c.delay).OnUpdate([&] { ++updates; });
    for (int frame = 0; frame < 70; ++frame) {
      world.Step(0.017);
      ASSERT_FLOAT_EQ(plain, observed) << "frame " << frame;
    }
    EXPECT_GT(updates, 20);
    // The endless case is still running here, and its accessors refer to `plain` and `observed`,
    // which go out of scope with this iteration. It must be ended first.
    tweens.KillAll();
  }
}

TEST_F(TweenTest, PlainTweensChangedAfterManyLoopsStillMatchObservedOnes) {
  // Loops pass unobserved on the short way; whatever is done to the tween later must find the
  // same loop count, direction and time as on a tween that was watched all along.
  struct Case {
    const char* name;
    // Called every frame from frame kAt on, for both tweens; `steps` counts loop ends from there.
    void (*act)(Tween& t, int frame, int& steps);
    bool counts = false;  // sets OnStepComplete at some point
  };
  constexpr int kAt = 100;  // about 4.9 loops of 0.35 s at 0.017 s a frame
  const Case cases[] = {
      {"count loop ends", [](Tween& t, int f, int& steps) {
         // Asking for loop ends after nearly five loops must not report the ones already passed;
         // the first to be counted is the fifth.
         if (f == kAt) t.OnStepComplete([&steps] { ++steps; });
       }, true},
      {"later delays move it back a loop, then on two", [](Tween& t, int f, int& steps) {
         // Elapsed time includes the delay, so changing the delay shifts the loop position. With
         // 1.7 s passed, a delay of 0.5 leaves 1.2 s, the fourth loop instead of the fifth. Five
         // frames later, at 1.785 s without a delay, the tween is in the sixth.
         if (f == kAt) t.SetDelay(0.5f);
         if (f == kAt + 5) t.SetDelay(0);
         if (f == kAt + 6) t.OnStepComplete([&steps] { ++steps; });
       }, true},
      {"pause and play", [](Tween& t, int f, int& steps) {
         if (f == kAt) t.Pause();
         if (f == kAt + 5) t.Play();
         if (f == kAt + 6) t.OnStepComplete([&steps] { ++steps; });
       }, true},
      {"complete ends the running loop", [](Tween& t, int f, int&) {
         // At 1.7 s the fifth loop is running, which goes forth, so the jump must land on 3. A
         // loop count that lagged by one on the short way would land on 0.
         if (f == kAt) t.Complete();
       }},
      {"kill with completion", [](Tween& t, int f, int&) {
         // Seven frames later, at 1.819 s, the sixth loop is running, which goes back, so
         // completing is also tried in the other direction.
         if (f == kAt + 7) t.Kill(true);
       }},
      {"endless made finite", [](Tween& t, int f, int& steps) {
         // Seven loops last 2.45 s, which is reached about 45 frames after the change. The tweens
         // therefore finish inside the 60 frames that follow and must do so in the same frame.
         if (f == kAt) t.SetLoops(7, LoopType::Yoyo).OnStepComplete([&steps] { ++steps; });
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float plain = 0, observed = 0;
    int plainSteps = 0, observedSteps = 0;
    Tween p = tweens.ToFloat(nullptr, [&] { return plain; }, [&](float v) { plain = v; }, 3, 0.35f)
                  .SetLoops(-1, LoopType::Yoyo);
    Tween o = tweens.ToFloat(nullptr, [&] { return observed; }, [&](float v) { observed = v; }, 3, 0.35f)
                  .SetLoops(-1, LoopType::Yoyo)
                  .OnUpdate([] {});
    for (int frame = 0; frame < kAt + 60; ++frame) {
      if (frame >= kAt) {
        c.act(p, frame, plainSteps);
        c.act(o, frame, observedSteps);
      }
      world.Step(0.017);
      ASSERT_FLOAT_EQ(plain, observed) << "frame " << frame;
      ASSERT_EQ(p.IsActive(), o.IsActive()) << "frame " << frame;
      ASSERT_DOUBLE_EQ(p.Elapsed(), o.Elapsed()) << "frame " << frame;
    }
    EXPECT_EQ(plainSteps, observedSteps);
    if (c.counts) {
      // Keeps the comparison above from passing on two counters that both stayed at 0.
      EXPECT_GE(plainSteps, 2);  // about a second of 0.35 s loops after the change
    }
    tweens.KillAll();
  }
}

TEST_F(TweenTest, PlainTweensMatchObservedOnesOnFramesThatEndALoopOrTheTween) {
  // Frames that land on, or within rounding of, a loop's end or the tween's end must take the
  // same turn on the short way as on the full one.
  struct Case {
    const char* name;
    float duration;
    int loops;
    LoopType type;
    float delay;
    double frame;       // seconds a frame
    double firstFrame;  // seconds of the first frame (the tweens run on the unscaled clock)
    int frames;
  };
  // In the last two cases a single first frame of 20000 s passes tens of thousands of loops at
  // once. The long run lasts 40003 * 0.5 = 20001.5 s, so it ends exactly on the sixth of the 0.25
  // s frames that follow. With loops of 3e-6 s and frames of 1e-6 s, a tolerance at the loop end
  // is no longer small beside the loop itself.
  const Case cases[] = {
      {"frames land on every loop end", 0.25f, 5, LoopType::Restart, 0, 0.125, 0.125, 14},
      {"yoyo loop ends and the end", 0.25f, 4, LoopType::Yoyo, 0, 0.0625, 0.0625, 20},
      {"frames of a tenth, just off the ends", 0.1f, 7, LoopType::Restart, 0.3f, 0.05, 0.05, 30},
      {"loops about as short as the end tolerance", 3e-6f, 9, LoopType::Yoyo, 0, 1e-6, 1e-6, 40},
      {"endless, after a long stretch", 0.2f, -1, LoopType::Restart, 0, 0.05, 2e4, 30},
      {"long run ending on a frame", 0.5f, 40003, LoopType::Yoyo, 0, 0.25, 2e4, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float plain = 0, observed = 0;
    Tween p = tweens.ToFloat(nullptr, [&] { return plain; }, [&](float v) { plain = v; }, 3, c.duration)
                  .SetEase(Ease::InOutQuad).SetLoops(c.loops, c.type).SetDelay(c.delay).SetUpdate(true);
    Tween o = tweens.ToFloat(nullptr, [&] { return observed; }, [&](float v) { observed = v; }, 3, c.duration)
                  .SetEase(Ease::InOutQuad).SetLoops(c.loops, c.type).SetDelay(c.delay).SetUpdate(true)
                  .OnUpdate([] {});
    world.Step(c.firstFrame);
    for (int frame = 0; frame < c.frames; ++frame) {
      world.Step(c.frame);
      // Compared for equality, not within a few units of rounding as in the tests above: the short
      // way has to produce the very same floats.
      ASSERT_EQ(plain, observed) << "frame " << frame;
      ASSERT_EQ(p.IsActive(), o.IsActive()) << "frame " << frame;
      ASSERT_EQ(p.Elapsed(), o.Elapsed()) << "frame " << frame;
    }
    // Loops passed on the short way are counted all the same: asking for loop ends now finds
    // the same next one.
    int plainSteps = 0, laterSteps = 0;
    // The finite cases have ended by now, so setting a callback does nothing there and both
    // counters stay 0. The endless case passes two loop ends in the 8 frames of 0.05 s below.
    p.OnStepComplete([&] { ++plainSteps; });
    o.OnStepComplete([&] { ++laterSteps; });
    for (int frame = 0; frame < 8; ++frame) world.Step(c.frame);
    EXPECT_EQ(plainSteps, laterSteps);
    EXPECT_EQ(plain, observed);
    tweens.KillAll();
  }
}

TEST_F(TweenTest, PlainTweenStopsWritingTheFrameItsTargetIsGone) {
  // Whether the loss falls inside a loop or on the frame that ends one.
  struct Case {
    const char* name;
    // What counts is the frame after the loss: with 2 frames before it, that frame reaches 0.375
    // s, inside the second loop; with 3 it reaches 0.5 s, the end of that loop.
    int framesBefore;  // of 0.125 s on a 0.25 s loop
  };
  const Case cases[] = {{"inside a loop", 2}, {"on a loop end", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* holder = world.CreateObject("image");
    Tint* tint = holder->AddComponent<Tint>();
    int writes = 0;
    Tween t = tweens.ToFloat(
        Handle<Object>(tint), [tint] { return tint->color.a; },
        [tint, &writes](float a) {
          tint->color.a = a;
          ++writes;
        },
        0, 0.25f).SetLoops(-1);
    Frames(c.framesBefore, 0.125);
    ASSERT_EQ(writes, c.framesBefore);
    // Takes effect at once, so the very next frame must not write. The setter would use a pointer
    // to a component that no longer exists.
    world.DestroyImmediate(holder);
    Frames(3, 0.125);
    EXPECT_EQ(writes, c.framesBefore);
    EXPECT_FALSE(t.IsActive());
  }
}

TEST_F(TweenTest, TweensMadeDuringThePassCanBeEndedInTheSamePass) {
  // A callback makes a tween; a callback later in the same frame ends it by one of the ways a
  // tween can be found.
  struct Case {
    const char* name;
    void (*end)(TweenManager& tweens, Tween& made, const int* id);
    // False for the sequence case: the tween then belongs to the sequence and ends with it, and
    // its own OnKill is not called.
    bool killsNoisily;  // OnKill runs
  };
  const Case cases[] = {
      {"KillTweensOf its id", [](TweenManager& m, Tween&, const int* id) { EXPECT_EQ(m.KillTweensOf(id), 1); }, true},
      {"KillAll", [](TweenManager& m, Tween&, const int*) { EXPECT_EQ(m.KillAll(), 2); }, true},  // and the caller
      {"its handle", [](TweenManager&, Tween& t, const int*) { t.Kill(); }, true},
      {"a sequence takes it", [](TweenManager& m, Tween& t, const int*) { m.CreateSequence().Append(t).Kill(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only its address matters, as the identity that KillTweensOf compares.
    const int id = 0;
    int writes = 0, kills = 0;
    Tween made;
    tweens.DelayedCall(0.1f, [&] {
      made = tweens.ToFloat(nullptr, [] { return 0.0f; }, [&](float) { ++writes; }, 1, 1)
                 .SetId(&id)
                 .OnKill([&] { ++kills; });
    });
    // Due in the same frame as the call above and made after it, so it runs later in that pass,
    // when `made` exists but has not been advanced. That is why no write is expected at all.
    tweens.DelayedCall(0.1f, [&] { c.end(tweens, made, &id); });
    Frames(3, 0.1);
    EXPECT_FALSE(made.IsActive());
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(kills, c.killsNoisily ? 1 : 0);
    EXPECT_EQ(tweens.activeCount(), 0u);
    tweens.KillAll();
  }
}

TEST_F(TweenTest, LaterTweensWinOnASharedPropertyWhicheverWayEachRuns) {
  // Creation order decides, whether the tweens take the short way through a frame or not.
  for (bool plainFirst : {true, false}) {
    SCOPED_TRACE(plainFirst);
    float v = 0;
    auto get = [&] { return v; };
    auto set = [&](float x) { v = x; };
    auto make = [&](float end, bool observed) {
      Tween t = tweens.ToFloat(nullptr, get, set, end, 1).SetEase(Ease::Linear);
      if (observed) t.OnUpdate([] {});
    };
    make(plainFirst ? 10.0f : -10.0f, !plainFirst);
    make(plainFirst ? -10.0f : 10.0f, plainFirst);
    // After 0.6 of the way the later tween, going from 1 to -10 when the plain one is first, shows
    // 1 - 6.6 = -5.6. The earlier one has just written 6 in the same frame, so the wrong order
    // would show clearly.
    Frames(6, 0.1);
    // The later one read its start after the earlier one's first write (1 or -1) and wrote last.
    EXPECT_NEAR(v, plainFirst ? 1.0f - 11.0f * 0.6f : -1.0f + 11.0f * 0.6f, 1e-4f);
    tweens.KillAll();
  }
}

TEST_F(TweenTest, KillingAPlainTweenMidLoopFromAnotherTweensCallback) {
  float a = 0, b = 0, c = 0;
  Tween bt, ct;
  int frame = 0;
  // Made first, so it runs before both victims in each frame.
  tweens.DelayedCall(10, {}).OnUpdate([&] {
    if (++frame == 4) bt.Kill();
  });
  bt = tweens.ToFloat(nullptr, [&] { return b; }, [&](float x) { b = x; }, 1, 1).SetEase(Ease::Linear).SetLoops(-1);
  ct = tweens.ToFloat(nullptr, [&] { return c; }, [&](float x) { c = x; }, 1, 1).SetEase(Ease::Linear).SetLoops(-1);
  // Made last: kills `ct` after it has written in that frame.
  tweens.ToFloat(nullptr, [&] { return a; }, [&](float x) { a = x; }, 1, 1).OnUpdate([&] {
    // `frame` has already been raised in this pass by the tween made first, so both kills fall in
    // the same frame, one before its victim's turn and one after.
    if (frame == 4) ct.Kill();
  });
  Frames(7, 0.1);
  EXPECT_FALSE(bt.IsActive());
  EXPECT_FALSE(ct.IsActive());
  EXPECT_NEAR(b, 0.3f, 1e-5f);  // wrote in frames 1 to 3 only
  EXPECT_NEAR(c, 0.4f, 1e-5f);  // also wrote in frame 4, before it was killed
}

TEST_F(TweenTest, PlainUnscaledTweensKeepRunningAtTimeScaleZero) {
  float scaled = 0, unscaled = 0;
  tweens.ToFloat(nullptr, [&] { return scaled; }, [&](float v) { scaled = v; }, 1, 1).SetEase(Ease::Linear).SetLoops(-1);
  tweens.ToFloat(nullptr, [&] { return unscaled; }, [&](float v) { unscaled = v; }, 1, 1)
      .SetEase(Ease::Linear)
      .SetLoops(-1)
      .SetUpdate(true);
  Frames(4, 0.1);
  world.SetTimeScale(0);
  scaled = 42;
  Frames(3, 0.1);
  EXPECT_EQ(scaled, 42.0f);
  EXPECT_NEAR(unscaled, 0.7f, 1e-5f);
}

TEST_F(TweenTest, SnappingWritesWholeNumbersOnly) {
  Vector2 anchored(0.3f, 7);
  std::vector<float> xs;
  tweens.ToVector2Axis(
            nullptr, [&] { return anchored; },
            [&](Vector2 p) {
              anchored = p;
              xs.push_back(p.x);
            },
            0, 10.3f, 1)
      .SetEase(Ease::Linear)
      .SetSnapping(true)
      .SetUpdate(true);
  // The tween ends after ten frames; the extra three would show up as more than ten writes.
  Frames(13, 0.1);
  ASSERT_EQ(xs.size(), 10u);
  for (float x : xs) EXPECT_EQ(x, std::round(x));
  // Rounding applies to what is written, not to the running value: 0.3 + 4 = 4.3 becomes 4, and
  // the end 10.3 becomes 10. The getter returns the rounded position from the first write on, so
  // the start must not be read from it again.
  EXPECT_EQ(xs[3], 4.0f);    // 0.3 + 10 * 0.4

  EXPECT_EQ(anchored.y, 7);  // the other axis is left alone
  EXPECT_EQ(xs.back(), 10.0f);
}

TEST_F(TweenTest, IntegerTweensRoundAndEndExactly) {
  int coins = 1990;
  std::vector<int> seen;
  tweens.ToInt(nullptr, [&] { return coins; },
               [&](int c) {
                 coins = c;
                 seen.push_back(c);
               },
               0, 1)
      .SetEase(Ease::OutCubic)
      .SetUpdate(true);
  Frames(10, 0.1);
  EXPECT_EQ(coins, 0);
  // Index 4 is the fifth write, at 0.5 s.
  EXPECT_EQ(seen[4], 249);  // out-cubic is 7/8 done halfway: 1990 / 8 = 248.75 left
}

TEST_F(TweenTest, TweenMadeDuringAFrameCountsFromTheNextFrame) {
  std::uint64_t firedFrame = 0;
  // The outer call fires in frame 1. The inner one counts from frame 2 and has its 0.2 s in frame
  // 3; counting its creation frame would make it fire in frame 2, which the first check rules out.
  tweens.DelayedCall(0.1f, [&] { tweens.DelayedCall(0.2f, [&] { firedFrame = world.time().frameCount; }); });
  Frames(2, 0.1);
  EXPECT_EQ(firedFrame, 0u);
  world.Step(0.1);
  EXPECT_EQ(firedFrame, 3u);
}

TEST_F(TweenTest, EndlessRestartSequenceReplaysFromItsStartValues) {
  GameObject* hand = object;
  GameObject* point = world.CreateObject("point");
  Sequence seq = tweens.CreateSequence();
  // The timeline is: hand shrinks from 0 to 0.9 s, point grows to 1.8 s, both wait 0.5 s, then
  // both return from 2.3 to 2.9 s. The tweens back to 1 must read their starts only after their
  // delay, when the earlier ones have written 0.9 and 1.5.
  seq.Append(tweens.Scale(*hand, 0.9f, 0.9f).SetEase(Ease::Linear))
      .Append(tweens.Scale(*point, 1.5f, 0.9f).SetEase(Ease::Linear))
      .Append(tweens.Scale(*hand, 1.0f, 0.6f).SetEase(Ease::Linear).SetDelay(0.5f))
      .Join(tweens.Scale(*point, 1.0f, 0.6f).SetEase(Ease::Linear).SetDelay(0.5f));
  seq.SetLoops(-1);
  EXPECT_FLOAT_EQ(seq.Duration(), 2.9f);
  Frames(45, 0.01);
  const float firstLoopHand = hand->transform().localScale().x;
  EXPECT_NEAR(firstLoopHand, 0.95f, 1e-4f);
  Frames(145, 0.01);  // 1.9 s: waiting before scaling back
  EXPECT_NEAR(hand->transform().localScale().x, 0.9f, 1e-4f);
  EXPECT_NEAR(point->transform().localScale().x, 1.5f, 1e-4f);
  // This holds on either side of the loop's end, since both scales begin and end a loop at 1.
  Frames(100, 0.01);  // 2.9 s: one loop done, both back to 1
  EXPECT_NEAR(hand->transform().localScale().x, 1.0f, 1e-4f);
  EXPECT_NEAR(point->transform().localScale().x, 1.0f, 1e-4f);
  Frames(45, 0.01);  // 0.45 s into the second loop: the same as in the first
  EXPECT_NEAR(hand->transform().localScale().x, firstLoopHand, 1e-3f);
  EXPECT_NEAR(point->transform().localScale().x, 1.0f, 1e-4f);
  EXPECT_TRUE(seq.IsActive());
}

TEST_F(TweenTest, SequenceCallbacksRunInTimelineOrder) {
  std::vector<std::string> calls;
  Sequence seq = tweens.CreateSequence();
  // The order of calls follows time, not the order of adding: the callback inserted last, at 0.25
  // s, runs second. The timeline ends at 0.5 + 0.25 = 0.75 s, where the last appended callback
  // sits, so it and "done" fall in the same frame, the callback first.
  seq.AppendCallback([&] { calls.push_back("at 0"); })
      .Append(tweens.MoveX(*object, 1, 0.5f).OnComplete([&] { calls.push_back("move"); }))
      .AppendInterval(0.25f)
      .AppendCallback([&] { calls.push_back("at 0.75"); })
      .InsertCallback(0.25f, [&] { calls.push_back("at 0.25"); });
  // Kept out of the chain above because setters such as OnComplete return a Tween&, after which
  // Append and the other timeline calls are not available.
  seq.OnComplete([&] { calls.push_back("done"); });
  world.Step(0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"at 0"}));
  Frames(5, 0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"at 0", "at 0.25", "move"}));
  Frames(2, 0.1);
  EXPECT_EQ(calls, (std::vector<std::string>{"at 0", "at 0.25", "move", "at 0.75", "done"}));
}

TEST_F(TweenTest, JumpArcsAboveTheLineAndLandsOnTheEnd) {
  tr.SetLocalPosition(Vector3(0, 1, 0));
  // Two arcs share the 1 s, so each lasts 0.5 s and covers 2 m. At 0.25 s the first is at its top,
  // 3 m above the line at y = 1; at 0.5 s the object touches the line again.
  tweens.LocalJump(*object, Vector3(4, 1, 0), 3, 2, 1).SetEase(Ease::Linear);
  Frames(25, 0.01);  // the top of the first arc
  EXPECT_NEAR(tr.localPosition().y, 4.0f, 1e-3f);
  EXPECT_NEAR(tr.localPosition().x, 1.0f, 1e-3f);
  Frames(25, 0.01);  // between the two arcs
  EXPECT_NEAR(tr.localPosition().y, 1.0f, 1e-3f);
  Frames(50, 0.01);
  EXPECT_EQ(tr.localPosition(), Vector3(4, 1, 0));
}

TEST_F(TweenTest, PathMovesAtAnEvenSpeedThroughItsPoints) {
  int loopsDone = 0;
  // The object already stands on the first point, so the way is 3 m + 1 m = 4 m. Progress goes by
  // length, not by segment: half the time gives 2 m along the first segment, not the corner. At
  // 1.1 s the second loop has covered 0.1 * 4 = 0.4 m.
  tweens.Path(*object, {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(3, 0, 1)}, 1, 10)
      .SetEase(Ease::Linear)
      .SetLoops(2)
      .OnStepComplete([&] { ++loopsDone; });
  Frames(50, 0.01);  // half of the 4 m: 2 m along the first segment
  EXPECT_LT(Vector3::Distance(tr.position(), Vector3(2, 0, 0)), 1e-3f);
  Frames(40, 0.01);  // 3.6 m: on the second segment
  EXPECT_LT(Vector3::Distance(tr.position(), Vector3(3, 0, 0.6f)), 1e-3f);
  Frames(20, 0.01);  // restarted from its start
  EXPECT_EQ(loopsDone, 1);
  EXPECT_LT(Vector3::Distance(tr.position(), Vector3(0.4f, 0, 0)), 1e-3f);
}

TEST_F(TweenTest, ColourAndAlphaTweensThroughAccessors) {
  Tint* tint = object->AddComponent<Tint>();
  tint->color = Color(0.2f, 0.4f, 0.6f, 1);
  auto get = [tint] { return tint->color; };
  auto set = [tint](Color c) { tint->color = c; };
  tweens.ToAlpha(Handle<Object>(tint), get, set, 0, 1).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
  Frames(15, 0.1);
  EXPECT_NEAR(tint->color.a, 0.5f, 1e-4f);
  EXPECT_EQ(tint->color.r, 0.2f);
  // The pointer converts to const Object* in preference to const void*, so the address compared is
  // that of the Object part, as in the handle given as target.
  EXPECT_EQ(tweens.KillTweensOf(tint), 1);
  // Starts from what the killed alpha tween left behind, alpha 0.5. Halfway, red is (0.2 + 1) / 2
  // = 0.6 and alpha (0.5 + 1) / 2 = 0.75.
  tweens.ToColor(Handle<Object>(tint), get, set, Color(1, 0, 0, 1), 1).SetEase(Ease::Linear);
  Frames(5, 0.1);
  EXPECT_NEAR(tint->color.r, 0.6f, 1e-4f);
  EXPECT_NEAR(tint->color.a, 0.75f, 1e-4f);
}

TEST_F(TweenTest, CallbacksMayKillAndCreateTweensDuringThePass) {
  int updates = 0, otherUpdates = 0;
  Tween other = tweens.MoveY(*object, 1, 1).OnUpdate([&] { ++otherUpdates; });
  Tween self;
  // Assigned after its declaration so that the callback, which captures `self` by reference, finds
  // the finished handle when it runs.
  self = tweens.MoveX(*object, 1, 1).OnUpdate([&] {
    ++updates;
    // Kills the tween whose callback is running. The callback goes on to read its captures, so it
    // has to stay alive until it returns, even while the 300 new tweens, more than the default
    // capacity of 256, make the pool grow.
    self.Kill();
    other.Kill();
    for (int i = 0; i < 300; ++i) tweens.DelayedCall(1, [] {});  // grows the pool mid-pass
  });
  // `other` was made first, so it updates once before `self` kills it.
  Frames(5, 0.1);
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(otherUpdates, 1);
  // The new calls last 1 s and are still waiting after 0.5 s. Exactly 300 also shows that the
  // callback ran once and that both killed tweens were removed.
  EXPECT_EQ(tweens.activeCount(), 300u);
}

TEST_F(TweenTest, HandlesOutliveTheirWorld) {
  Tween kept;
  {
    World other;
    GameObject* o = other.CreateObject("o");
    kept = other.GetService<TweenManager>().Move(*o, Vector3::one(), 1);
    EXPECT_TRUE(kept.IsActive());
  }
  EXPECT_FALSE(kept.IsActive());
  kept.Kill(true);  // does nothing, safely
}

TEST_F(TweenTest, PausedTweensHoldStill) {
  Tween t = tweens.MoveX(*object, 1, 1).SetEase(Ease::Linear);
  Frames(3, 0.1);
  t.Pause();
  EXPECT_FALSE(t.IsPlaying());
  EXPECT_TRUE(t.IsActive());
  // Time spent paused is not made up: 0.3 s before and 0.2 s after the pause give 0.5, although
  // 0.8 s have passed in the world.
  Frames(3, 0.1);
  EXPECT_NEAR(tr.position().x, 0.3f, 1e-5f);
  t.Play();
  Frames(2, 0.1);
  EXPECT_NEAR(tr.position().x, 0.5f, 1e-5f);
}

}  // namespace
}  // namespace engine
