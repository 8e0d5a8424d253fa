/*
 * Runs routines on a real World and checks in which frame, and at which point of it, each step
 * happens. Routines record frame numbers or labels in vectors owned by the test; StartRoutine runs
 * the first step at once, and Step or RunFrames drives the later ones. Further cases cover what
 * ends a routine early: stopping it, deactivating or destroying its host, or an exception. The
 * last test needs no scheduler, as it only asks unstarted routines which function made them.
 */
#include "engine/core/routine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Adds no behaviour of its own; it gives the tests a component to start routines on.
struct Host : Component {};

class RoutineTest : public ::testing::Test {
 protected:
  RoutineTest() { host = world.CreateObject("host")->AddComponent<Host>(); }
  std::uint64_t frame() const { return world.time().frameCount; }

  World world;
  Host* host;
  std::vector<std::uint64_t> marks;
};

// Leaves n + 1 marks, the last one in the step that ends the routine. The coroutine keeps
// references to marks and w, so both must outlive it.
Routine MarkEachFrame(std::vector<std::uint64_t>& marks, World& w, int n) {
  for (int i = 0; i < n; ++i) {
    marks.push_back(w.time().frameCount);
    co_yield nullptr;
  }
  marks.push_back(w.time().frameCount);
}

TEST_F(RoutineTest, FirstStepRunsInTheCallingFrameThenOncePerFrame) {
  world.RunFrames(2, 0.1);
  host->StartRoutine(MarkEachFrame(marks, world, 2));
  // Two frames have already run, and the mark is there before the next one: the first step ran
  // inside StartRoutine.
  EXPECT_EQ(marks, (std::vector<std::uint64_t>{2}));
  world.RunFrames(3, 0.1);
  EXPECT_EQ(marks, (std::vector<std::uint64_t>{2, 3, 4}));
}

// Starts one routine from its first Update; both write "<what> <frame>" to the log.
class StartsFromUpdate : public Component {
 public:
  explicit StartsFromUpdate(std::vector<std::string>* log) : log_(log) {}
  void Update() override {
    Note("update");
    // Without this guard every Update would start another endless routine and the log would gain
    // extra lines.
    if (!started_) {
      started_ = true;
      StartRoutine(Steps());
    }
  }
  void LateUpdate() override { Note("late"); }

 private:
  Routine Steps() {
    for (;;) {
      Note("routine");
      co_yield nullptr;
    }
  }
  void Note(const char* what) { log_->push_back(std::string(what) + " " + std::to_string(world().time().frameCount)); }
  std::vector<std::string>* log_;
  bool started_ = false;
};

TEST_F(RoutineTest, RoutineStartedFromUpdateResumesNextFrameAfterUpdate) {
  std::vector<std::string> log;
  world.CreateObject("starter")->AddComponent<StartsFromUpdate>(&log);
  world.RunFrames(3, 0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"update 1", "routine 1", "late 1",  // first step inside Update
                                           "update 2", "routine 2", "late 2",  // then after Update, once a frame
                                           "update 3", "routine 3", "late 3"}));
}

// The wait is taken by value, so it lives in the coroutine's own frame until it is yielded,
// whatever happens to the caller's copy.
Routine WaitThenMark(std::vector<std::uint64_t>& marks, World& w, YieldInstruction wait) {
  co_yield std::move(wait);
  marks.push_back(w.time().frameCount);
}

// With 0.1 s a frame, a wait of 0.25 s is still short at 0.2 s in frame 2 and ends in frame 3. At
// half speed a frame adds only 0.05 s, so 0.3 s takes six frames.
TEST_F(RoutineTest, WaitsResumeInTheFirstFrameThatReachesThem) {
  struct Case {
    const char* name;
    double timeScale;
    YieldInstruction wait;
    std::uint64_t expectedFrame;
  };
  // Every frame is 0.1 s of real time; the routine starts in frame 0.
  const Case cases[] = {
      {"scaled 0.3 s", 1.0, WaitForSeconds{0.3f}, 3},
      {"scaled 0.25 s", 1.0, WaitForSeconds{0.25f}, 3},
      {"scaled 0 s waits a frame", 1.0, WaitForSeconds{0.0f}, 1},
      {"scaled at half speed", 0.5, WaitForSeconds{0.3f}, 6},
      {"real time ignores scale 0", 0.0, WaitForSecondsRealtime{0.3f}, 3},
      {"next frame", 1.0, NextFrame{}, 1},
  };
  for (const Case& c : cases) {
    // A new world for each case starts the frame count at 0 again and keeps one time scale from
    // reaching the next case.
    World w;
    w.SetTimeScale(c.timeScale);
    Host* h = w.CreateObject("h")->AddComponent<Host>();
    std::vector<std::uint64_t> got;
    h->StartRoutine(WaitThenMark(got, w, c.wait));
    w.RunFrames(10, 0.1);
    // Has to be an ASSERT: reading got[0] from an empty vector would be undefined.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0], c.expectedFrame) << c.name;
  }
}

TEST_F(RoutineTest, ScaledWaitNeverEndsAtTimeScaleZero) {
  world.SetTimeScale(0);
  host->StartRoutine(WaitThenMark(marks, world, WaitForSeconds{0.1f}));
  // Two seconds of real time pass here, but each frame adds 0.1 * 0 = 0 to the scaled time.
  world.RunFrames(20, 0.1);
  EXPECT_TRUE(marks.empty());
}

TEST_F(RoutineTest, WaitUntilIsTestedOncePerFrameFromTheNextFrame) {
  int tests = 0;
  bool open = true;
  host->StartRoutine(WaitThenMark(marks, world, WaitUntil{[&] { ++tests; return open; }}));
  // The condition is already true, yet starting the routine does not test it; the wait costs a
  // frame even so.
  EXPECT_EQ(tests, 0);
  world.Step(0.1);
  EXPECT_EQ(tests, 1);
  EXPECT_EQ(marks, (std::vector<std::uint64_t>{1}));
}

Routine Inner(std::vector<std::string>& log) {
  log.push_back("inner1");
  co_yield nullptr;
  log.push_back("inner2");
}

Routine Outer(std::vector<std::string>& log) {
  log.push_back("outer1");
  // The temporary Routine is moved into a shared_ptr inside the promise, which keeps the inner
  // coroutine alive while the outer one waits.
  co_yield Inner(log);
  log.push_back("outer2");
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndFirst) {
  std::vector<std::string> log;
  host->StartRoutine(Outer(log));
  EXPECT_EQ(log, (std::vector<std::string>{"outer1", "inner1"}));
  world.Step(0.1);
  // Outer goes on in the same step in which Inner ends, so nesting costs no extra frame.
  EXPECT_EQ(log, (std::vector<std::string>{"outer1", "inner1", "inner2", "outer2"}));
}

TEST_F(RoutineTest, EndOfFrameResumesAfterRendering) {
  std::vector<std::string> log;
  world.onRender.Add([&] { log.push_back("render"); });
  struct Local {
    static Routine Run(std::vector<std::string>& log) {
      // Moves the rest of the body out of StartRoutine and into Step, so that all three log
      // entries come from one frame.
      co_yield nullptr;
      log.push_back("update-phase");
      co_yield WaitForEndOfFrame{};
      log.push_back("end-of-frame");
    }
  };
  host->StartRoutine(Local::Run(log));
  world.Step(0.1);
  EXPECT_EQ(log, (std::vector<std::string>{"update-phase", "render", "end-of-frame"}));
}

TEST_F(RoutineTest, StoppingOrDeactivatingOrDestroyingTheHostEndsIt) {
  // A count of 100 is far more than the frames run here, so the routine cannot end by itself and
  // hide a failed stop.
  RoutineHandle a = host->StartRoutine(MarkEachFrame(marks, world, 100));
  EXPECT_TRUE(a.Running());
  host->StopRoutine(a);
  world.Step(0.1);
  EXPECT_FALSE(a.Running());
  EXPECT_EQ(marks.size(), 1u);

  RoutineHandle b = host->StartRoutine(MarkEachFrame(marks, world, 100));
  host->SetEnabled(false);  // disabling one component does not stop its routines
  world.Step(0.1);
  EXPECT_TRUE(b.Running());
  host->gameObject().SetActive(false);
  // No Step comes between: deactivating the object ends its routines at once.
  EXPECT_FALSE(b.Running());

  host->gameObject().SetActive(true);
  RoutineHandle c = host->StartRoutine(MarkEachFrame(marks, world, 100));
  world.Destroy(&host->gameObject());
  world.Step(0.1);
  EXPECT_FALSE(c.Running());
  EXPECT_EQ(world.runningRoutineCount(), 0u);
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefused) {
  host->gameObject().SetActive(false);
  LogCapture capture;
  RoutineHandle h = host->StartRoutine(MarkEachFrame(marks, world, 1));
  EXPECT_FALSE(h.Running());
  // A coroutine is created suspended, so a refused one has run none of its body and left no mark.
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(capture.On(LogChannel::Error).size(), 1u);
}

TEST_F(RoutineTest, ExceptionEndsOnlyThatRoutine) {
  struct Local {
    static Routine Throw() {
      // Puts the throw in the second step, so it happens while the world is stepping and not
      // inside StartRoutine.
      co_yield nullptr;
      throw std::runtime_error("bad step");
    }
  };
  LogCapture capture;
  RoutineHandle bad = host->StartRoutine(Local::Throw());
  // Five yields keep this routine busy beyond the two frames run, so it is still running unless
  // the other one's exception took it down.
  RoutineHandle good = host->StartRoutine(MarkEachFrame(marks, world, 5));
  world.RunFrames(2, 0.1);
  EXPECT_FALSE(bad.Running());
  EXPECT_TRUE(good.Running());
  EXPECT_TRUE(capture.Contains("bad step"));
}

struct Owner {
  Routine Patrol() { co_yield nullptr; }
  Routine Watch(int) const { co_yield nullptr; }
};
template <class T>
struct Generic {
  Routine Run() { co_yield nullptr; }
};
Routine FreeRoutine() { co_yield nullptr; }

// Origin reads what the promise stored at creation, so none of these routines is ever stepped.
TEST_F(RoutineTest, KnowsTheFunctionThatProducedIt) {
  Owner o;
  RoutineOrigin member = o.Patrol().Origin();
  EXPECT_EQ(member.declaringClass, "Owner");
  EXPECT_EQ(member.name, "Patrol");
  const Owner& constOwner = o;
  EXPECT_EQ(constOwner.Watch(1).Origin().declaringClass, "Owner");
  EXPECT_EQ(constOwner.Watch(1).Origin().name, "Watch");
  EXPECT_EQ(Generic<Owner>().Run().Origin().declaringClass, "Generic");
  EXPECT_EQ(Generic<Owner>().Run().Origin().name, "Run");
  EXPECT_EQ(FreeRoutine().Origin().declaringClass, "");  // the anonymous namespace is not a class
  EXPECT_EQ(FreeRoutine().Origin().name, "FreeRoutine");
  auto lambda = []() -> Routine { co_yield nullptr; };
  EXPECT_EQ(lambda().Origin().declaringClass, "");
  struct Case {
    const char* pretty;
    const char* cls;
    const char* name;
  };
  // Fixed spellings test the parser the same way under any compiler. In the second, the " [with "
  // tail is cut, the name starts after the last blank outside template arguments, and
  // Foo<int>::Bar splits into Foo<int> and Bar, with <int> then dropped. The lambda case returns
  // before any class is looked for.
  for (Case c : {Case{"engine::Routine ns::Foo::Bar(int)", "Foo", "Bar"},
                 Case{"engine::Routine Foo<int>::Bar() [with T = int]", "Foo", "Bar"},
                 Case{"engine::Routine Free()", "", "Free"},
                 Case{"engine::Routine ns::A::B()::<lambda()>", "", "<lambda>"}}) {
    RoutineOrigin r = RoutineOrigin::Parse(c.pretty);
    EXPECT_EQ(r.declaringClass, c.cls) << c.pretty;
    EXPECT_EQ(r.name, c.name) << c.pretty;
  }
}

}  // namespace
}  // namespace engine
