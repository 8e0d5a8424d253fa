/*
 * Drives the routine controller through a real engine world, one simulated frame at a time, and
 * checks what it does through step counts, callbacks, events and captured log text. Routines write
 * into locals of the test by reference, so a count tells exactly how many frames a routine was
 * advanced. Most expectations rest on one rule: a keyed start between frames takes its first step
 * in the next frame. The closing test leaves the fixture aside and manages several worlds itself.
 */
#include "sdk/support/routines/coroutine_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "sdk/support/routines/coroutine_worker.h"

namespace KelvoCoroutine {
namespace {

using engine::LogCapture;
using engine::LogChannel;

struct Patroller {
  // Marks the frame of each step, forever.
  engine::Routine Patrol(std::vector<std::uint64_t>& frames) {
    for (;;) {
      frames.push_back(engine::Time::frameCount());
      co_yield nullptr;
    }
  }
  // Ends during its second step, not after it: started before frame 1, it finishes in frame 2.
  engine::Routine Twice(int& steps) {
    ++steps;
    co_yield nullptr;
    ++steps;
  }
};

// A free function has no declaring class, unlike the member routines above, which matters for the
// derived key.
engine::Routine Anonymous(int& steps) {
  ++steps;
  co_yield nullptr;
}

// Gives each test a fresh world, so keys and subscribers from one test cannot reach the next. The
// debug flag is static and would outlive the test, hence the reset in the destructor.
class CoroutineControllerTest : public ::testing::Test {
 protected:
  CoroutineControllerTest() { KelvoLog::KelLog::IsDebugModeOn = true; }
  ~CoroutineControllerTest() override { KelvoLog::KelLog::IsDebugModeOn = false; }
  // Frames last 0.1 s, so ten of them make one second of real time.
  void Frames(int n) { world.RunFrames(n, 0.1); }

  engine::World world;
  LogCapture capture;
  Patroller p;
};

TEST_F(CoroutineControllerTest, SameKeyWithoutOverrideKeepsTheFirst) {
  std::vector<std::uint64_t> a, b;
  bool secondCallback = false;
  CoroutineController::StartCoroutine(p.Patrol(a), std::string("k"));
  // The refused start must drop its callback too, since that routine never ran and so has no end
  // to report.
  CoroutineController::StartCoroutine(p.Patrol(b), std::string("k"), false, [&](bool) { secondCallback = true; });
  Frames(3);
  EXPECT_EQ(a.size(), 3u);
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(secondCallback);
  ASSERT_EQ(capture.On(LogChannel::Error).size(), 1u);
  EXPECT_EQ(capture.On(LogChannel::Error)[0],
            "[CoroutineController] : Coroutine ALREADY exists! Key: k\nHint: You can override it or if you want "
            "multiple instances then give this coroutine a key!");
}

TEST_F(CoroutineControllerTest, OverrideStopsTheFirstAndRunsTheSecond) {
  std::vector<std::uint64_t> a, b;
  std::vector<bool> firstCallbacks;
  std::vector<std::pair<std::string, bool>> finished;
  // The handler captures a local by reference while the event lives in the fixture's world, so it
  // is removed before the test returns.
  auto token = CoroutineController::CoroutineFinished().Add(
      [&](KelCoroutine* c, bool stopped) { finished.emplace_back(c->Key, stopped); });
  CoroutineController::StartCoroutine(p.Patrol(a), std::string("k"), false, [&](bool s) { firstCallbacks.push_back(s); });
  Frames(1);
  // Stop only sets flags on the first routine; its wrapper is still suspended and sees them when
  // frame 2 resumes it. That is why the event is seen here but the callback one frame later.
  CoroutineController::StartCoroutine(p.Patrol(b), std::string("k"), true);
  EXPECT_EQ(finished, (std::vector<std::pair<std::string, bool>>{{"k", true}}));  // at once
  EXPECT_TRUE(firstCallbacks.empty());  // the callback waits for the wrapper's next resumption
  Frames(1);
  EXPECT_EQ(firstCallbacks, (std::vector<bool>{true}));
  Frames(2);
  // The wrapper checks its running flag before advancing the routine, so the stopped one adds no
  // entry in frame 2.
  EXPECT_EQ(a.size(), 1u);  // frame 1 only
  EXPECT_EQ(b.size(), 3u);  // frames 2, 3 and 4
  EXPECT_TRUE(CoroutineController::IsCoroutineRunning("k"));
  CoroutineController::CoroutineFinished().Remove(token);
}

TEST_F(CoroutineControllerTest, KeyedStartsNextFrameUnkeyedWaitStartsNow) {
  std::vector<std::uint64_t> frames;
  Frames(1);
  CoroutineController::StartCoroutine(p.Patrol(frames), std::string("k"));
  EXPECT_TRUE(frames.empty());
  Frames(1);
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{2}));

  // Unkeyed, 0.3 s of real time started in frame 2 (t = 0.2) ends in frame 5 (t = 0.5).
  std::uint64_t firedAt = 0;
  CoroutineController::DoAfterGivenTime(0.3f, [&] { firedAt = engine::Time::frameCount(); });
  Frames(4);
  EXPECT_EQ(firedAt, 5u);
  // Keyed: the one-frame start delay pushes it one frame later.
  std::uint64_t keyedAt = 0;
  // Started in frame 6 (t = 0.6), the wrapper first steps the wait in frame 7 (t = 0.7), and 0.3 s
  // later is t = 1.0, frame 10.
  CoroutineController::DoAfterGivenTime(0.3f, [&] { keyedAt = engine::Time::frameCount(); }, "later");
  Frames(5);
  EXPECT_EQ(keyedAt, 10u);
}

TEST_F(CoroutineControllerTest, DoAfterGivenTimeUsesRealTimeByDefault) {
  int real = 0, scaled = 0;
  // With a time scale of 0 game time stands still, so a wait in game time cannot end however many
  // frames run.
  world.SetTimeScale(0);
  CoroutineController::DoAfterGivenTime(0.2f, [&] { ++real; });
  CoroutineController::DoAfterGivenTime(0.2f, [&] { ++scaled; }, nullptr, false, false);
  Frames(10);
  EXPECT_EQ(real, 1);
  EXPECT_EQ(scaled, 0);
}

// The wrapper calls the callback first and raises its own Finished event afterwards, and the key
// leaves the registry in between. A callback that restarts the same key without override would
// therefore still find it taken.
TEST_F(CoroutineControllerTest, FinishCallbackRunsBeforeTheFinishedEventWhileTheKeyIsRegistered) {
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    order.push_back(std::string(what) + (CoroutineController::Coroutines().count("k") ? " registered" : " gone"));
  };
  int steps = 0;
  engine::ScopedConnection finished = CoroutineController::CoroutineFinished().Connect([&](KelCoroutine* r, bool) {
    if (r->Key == "k") note("event");
  });
  CoroutineController::StartCoroutine(p.Twice(steps), std::string("k"), false, [&](bool) { note("callback"); });
  Frames(4);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(order, (std::vector<std::string>{"callback registered", "event gone"}));
}

TEST_F(CoroutineControllerTest, RunningIsFalseAfterEndOrStopOrForUnknownKeys) {
  int steps = 0;
  // Starts as true so that a false afterwards proves the callback ran and reported a natural end.
  bool stoppedFlag = true;
  CoroutineController::StartCoroutine(p.Twice(steps), std::string("t"), false, [&](bool s) { stoppedFlag = s; });
  EXPECT_TRUE(CoroutineController::IsCoroutineRunning("t"));
  Frames(3);
  EXPECT_EQ(steps, 2);
  EXPECT_FALSE(stoppedFlag);
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("t"));
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("never"));
  EXPECT_TRUE(CoroutineController::Coroutines().empty());
}

TEST_F(CoroutineControllerTest, StoppingAKeyedDelayPreventsTheAction) {
  int fired = 0;
  CoroutineController::DoAfterGivenTime(0.5f, [&] { ++fired; }, "delay");
  // Two frames let the wait begin, so the stop hits a delay in progress rather than one not yet
  // stepped.
  Frames(2);
  CoroutineController::StopCoroutine(std::string("delay"));
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("delay"));
  Frames(20);
  EXPECT_EQ(fired, 0);
  // The key left the registry with the first stop, so a second stop finds nothing and only logs.
  CoroutineController::StopCoroutine(std::string("delay"));
  EXPECT_TRUE(capture.Contains("Coroutine does NOT exist! Key: delay"));
}

TEST_F(CoroutineControllerTest, DerivedKeysCollideForTheSameRoutineFunction) {
  std::vector<std::uint64_t> a, b;
  EXPECT_EQ(CoroutineController::GenerateKey(p.Patrol(a)), "Patroller<Patrol>");
  CoroutineController::StartCoroutine(p.Patrol(a));
  CoroutineController::StartCoroutine(p.Patrol(b));
  EXPECT_TRUE(capture.Contains("Coroutine ALREADY exists! Key: Patroller<Patrol>"));
  // The routine passed here is never started; it serves only to derive the key, so any routine of
  // the same function answers for the running one.
  EXPECT_TRUE(CoroutineController::IsCoroutineRunning(p.Patrol(b)));
  CoroutineController::StopCoroutine(p.Patrol(b));  // a fresh routine of the same function stops it
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("Patroller<Patrol>"));

  int steps = 0;
  EXPECT_EQ(CoroutineController::GenerateKey(Anonymous(steps)), "");
  capture.Clear();
  CoroutineController::StartCoroutine(Anonymous(steps));
  // Both starts derive the same key, so routines from free functions block one another unless
  // given keys.
  CoroutineController::StartCoroutine(Anonymous(steps));
  EXPECT_TRUE(capture.Contains("Coroutine ALREADY exists! Key: \n"));
}

TEST_F(CoroutineControllerTest, StopWithAnEmptyRoutineDoesNothing) {
  CoroutineController::StopCoroutine(engine::Routine());
  EXPECT_TRUE(capture.lines().empty());
}

TEST_F(CoroutineControllerTest, DoAfterConditionAndFixedUpdate) {
  bool open = false;
  int fired = 0;
  // Neither call passes a key, so the two conditions wait side by side without colliding.
  CoroutineController::DoAfterCondition([&] { return open; }, [&] { ++fired; });
  CoroutineController::DoAfterCondition([&] { return open; }, nullptr);  // no action is fine
  Frames(3);
  EXPECT_EQ(fired, 0);
  open = true;
  Frames(1);
  EXPECT_EQ(fired, 1);
  // Further frames with the condition still true show that the action does not repeat.
  Frames(3);
  EXPECT_EQ(fired, 1);

  int fixed = 0;
  CoroutineController::DoAfterFixedUpdate([&] { ++fixed; }, "fx");
  CoroutineController::DoAfterFixedUpdate([&] { fixed += 100; }, "fx");  // refused: key taken
  Frames(3);
  // Exactly 1 shows both that the first action ran once and that the refused one, which would add
  // 100, did not run.
  EXPECT_EQ(fixed, 1);
  EXPECT_TRUE(capture.Contains("Coroutine ALREADY exists! Key: fx"));
}

TEST_F(CoroutineControllerTest, WorkerIsPersistentAndTracksKeys) {
  std::vector<std::uint64_t> frames;
  CoroutineController::StartCoroutine(p.Patrol(frames), std::string("a"));
  CoroutineWorker* worker = CoroutineWorker::Instance();
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(worker->gameObject().name(), "_CoroutineWorker");
  EXPECT_TRUE(worker->gameObject().keepAcrossLoads());
  // The worker's list follows the started and finished events, so it changes at once, with no
  // frame in between.
  EXPECT_EQ(worker->ActiveCoroutines, (std::vector<std::string>{"a"}));
  world.UnloadScene();
  Frames(2);
  EXPECT_EQ(frames.size(), 2u);  // survived the scene change
  CoroutineController::StopCoroutine(std::string("a"));
  EXPECT_TRUE(worker->ActiveCoroutines.empty());
}

// Bad yields in frame 1 and throws in frame 2. The wrapper catches this, logs the text and treats
// the routine as ended, so callback and event follow as for a normal end and the key can be used
// again.
TEST_F(CoroutineControllerTest, AThrowingKeyedRoutineEndsAndFreesItsKey) {
  struct Local {
    static engine::Routine Bad() {
      co_yield nullptr;
      throw std::runtime_error("broken step");
    }
  };
  bool callback = false;
  CoroutineController::StartCoroutine(Local::Bad(), std::string("bad"), false, [&](bool) { callback = true; });
  Frames(3);
  EXPECT_TRUE(callback);
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("bad"));
  EXPECT_TRUE(capture.Contains("broken step"));
}

// Registry, events and worker belong to a world: a later world starts with none of them, and a
// world destroyed while another lives ends only its own routines.
TEST(CoroutineControllerWorldTest, EachWorldHasItsOwnRoutines) {
  Patroller p;
  std::vector<std::uint64_t> first, second;
  int startedInFirst = 0;
  {
    engine::World w;
    CoroutineController::CoroutineStarted().Add([&](KelCoroutine*) { ++startedInFirst; });
    CoroutineController::StartCoroutine(p.Patrol(first), std::string("k"));
    w.RunFrames(2, 0.1);
    EXPECT_EQ(CoroutineController::Coroutines().size(), 1u);
  }
  EXPECT_TRUE(CoroutineController::Coroutines().empty());  // no world: the empty stand-in

  auto older = std::make_unique<engine::World>();
  CoroutineController::StartCoroutine(p.Patrol(first), std::string("k"));  // no "already exists"
  EXPECT_EQ(startedInFirst, 1);  // the first world's subscriber is gone with it
  // Creating this world makes it the current one, so the static calls below act on its registry
  // while the older world keeps its own "k".
  engine::World newer;
  EXPECT_FALSE(CoroutineController::IsCoroutineRunning("k"));
  CoroutineController::StartCoroutine(p.Patrol(second), std::string("k"));
  older->RunFrames(1, 0.1);
  newer.RunFrames(3, 0.1);
  EXPECT_EQ(first.size(), 3u);   // two frames in the first world, one in the older
  EXPECT_EQ(second.size(), 3u);
  // Destroying the older world must clear only that world's registry; the same key in the newer
  // one has to keep running.
  older.reset();
  EXPECT_TRUE(CoroutineController::IsCoroutineRunning("k"));
  newer.RunFrames(1, 0.1);
  EXPECT_EQ(second.size(), 4u);
  EXPECT_EQ(CoroutineWorker::Instance()->ActiveCoroutines, (std::vector<std::string>{"k"}));
}

}  // namespace
}  // namespace KelvoCoroutine
