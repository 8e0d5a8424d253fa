/*
 * Checks the world by what it does to components: the order of callbacks in a frame, the clock,
 * activation, deferred and immediate destruction, lookups and application events. Many tests
 * attach Recorder components, which append "name.Callback" entries to one shared log, and compare
 * that log with an exact list. Take empties the log, so a list covers just what happened since the
 * previous Take. Time is fed by hand through Step, so the number of fixed steps follows from the
 * arithmetic in each test.
 */
#include "engine/core/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"

namespace engine {
namespace {

// Where Recorder writes. It points at the calls vector of the running WorldTest fixture, so a
// Recorder belongs in a TEST_F of that fixture; the plain TESTs below do not set it.
std::vector<std::string>* g_calls = nullptr;

// Records every callback it receives as "name.Callback".
class Recorder : public Component {
 public:
  explicit Recorder(std::string name) : name_(std::move(name)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationPause(bool p) override { Note(p ? "Pause" : "Resume"); }

 private:
  void Note(const char* what) { g_calls->push_back(name_ + "." + what); }
  std::string name_;
};

// Overrides no callback, so it can sit on an object without adding to the log.
class Quiet : public Component {};

// gtest builds a new fixture for each test, so every test starts with an empty log and its own
// world on default clock settings.
class WorldTest : public ::testing::Test {
 protected:
  WorldTest() { g_calls = &calls; }
  // Hands over the log and leaves an empty one behind, so consecutive checks never see the same
  // entry twice.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;  // declared first: the world's tear-down still records into it
  World world{WorldDef{}};
};

using Calls = std::vector<std::string>;

TEST_F(WorldTest, FrameRunsCallbacksInTheDocumentedOrder) {
  world.CreateObject("a")->AddComponent<Recorder>("a");
  EXPECT_EQ(Take(), (Calls{"a.Awake", "a.OnEnable"}));
  // The hooks write into the same log as the Recorder, so callbacks and hooks are compared as one
  // sequence.
  world.onPhysicsStep.Add([this](float) { calls.push_back("physics"); });
  world.onTweens.Add([this] { calls.push_back("tweens"); });
  world.onRender.Add([this] { calls.push_back("render"); });
  // 0.02 s is exactly one fixed step. Start runs before that step, and only once, so the later
  // lists do not have it.
  world.Step(0.02);
  EXPECT_EQ(Take(), (Calls{"a.Start", "a.FixedUpdate", "physics", "a.Update", "tweens", "a.LateUpdate", "render"}));
  world.Step(0.05);  // 0.05 s holds two fixed steps, with 0.01 s carried over
  EXPECT_EQ(Take(), (Calls{"a.FixedUpdate", "physics", "a.FixedUpdate", "physics", "a.Update", "tweens",
                           "a.LateUpdate", "render"}));
  world.Step(0.01);  // the carried 0.01 completes one more step
  // 0.01 s alone is half a step, so a FixedUpdate in front shows that the remainder was kept
  // between frames.
  EXPECT_EQ(Take()[0], "a.FixedUpdate");
}

TEST_F(WorldTest, TimeScaleAndFrameCap) {
  world.SetTimeScale(0.5);
  world.Step(0.1);
  EXPECT_FLOAT_EQ(world.time().deltaTime, 0.05f);
  EXPECT_FLOAT_EQ(world.time().unscaledDeltaTime, 0.1f);
  world.SetTimeScale(1);
  // The cap of 1/3 s cuts only the scaled delta; the unscaled delta keeps the full five seconds.
  world.Step(5.0);
  EXPECT_NEAR(world.time().deltaTime, 1.0 / 3.0, 1e-6);
  EXPECT_FLOAT_EQ(world.time().unscaledDeltaTime, 5.0f);
  int fixed = 0;
  // Added after the long frame, so it counts only the steps of the frames at scale 0.
  world.onPhysicsStep.Add([&](float) { ++fixed; });
  world.SetTimeScale(0);
  world.RunFrames(10, 0.1);
  EXPECT_EQ(fixed, 0);
  // 0.1 + 5.0 + 10 * 0.1 = 6.1.
  EXPECT_NEAR(world.time().unscaledTime, 6.1, 1e-9);  // real time runs on at scale 0
}

TEST_F(WorldTest, ActivationRunsWakeEnableDisableInsideTheCall) {
  GameObject* parent = world.CreateObject("p");
  GameObject* child = world.CreateObject("c", &parent->transform());
  parent->SetActive(false);
  child->AddComponent<Recorder>("c");
  EXPECT_TRUE(Take().empty());  // not active in the hierarchy: no wake yet
  parent->SetActive(true);
  EXPECT_EQ(Take(), (Calls{"c.Awake", "c.OnEnable"}));
  parent->SetActive(false);
  EXPECT_EQ(Take(), (Calls{"c.OnDisable"}));
  world.Step(0.1);
  EXPECT_TRUE(Take().empty());  // inactive: no Start, no updates
  parent->SetActive(true);
  EXPECT_EQ(Take(), (Calls{"c.OnEnable"}));  // wake happens only once
  auto* rec = child->GetComponent<Recorder>();
  rec->SetEnabled(false);
  EXPECT_EQ(Take(), (Calls{"c.OnDisable"}));
  world.Step(0.1);
  EXPECT_TRUE(Take().empty());  // disabled components get no Start or Update
  rec->SetEnabled(true);
  world.Step(0.1);
  Calls after = Take();
  // A frame of 0.1 s also brings fixed steps and updates, so only the first two entries are
  // pinned. Start was held back through the inactive and the disabled frame. ASSERT stops the test
  // before a shorter list is indexed.
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], "c.OnEnable");
  EXPECT_EQ(after[1], "c.Start");
}

TEST(WorldClockTest, FixedStepCapRunsThatManyStepsAndDropsTheBacklog) {
  World world(WorldDef{.maxFixedStepsPerFrame = 2});
  int steps = 0;
  world.onPhysicsStep.Add([&](float) { ++steps; });
  world.Step(0.2);  // ten steps' worth of time
  // Eight of the ten steps are dropped, not carried over.
  EXPECT_EQ(steps, 2);
  world.Step(0.02);  // nothing left over from the long frame: one step, not more
  EXPECT_EQ(steps, 3);
  world.Step(0.01);
  EXPECT_EQ(steps, 3);
}

TEST_F(WorldTest, DestroyIsDeferredToTheEndOfTheFrameAndHandlesTellItIsGone) {
  GameObject* o = world.CreateObject("o");
  GameObject* child = world.CreateObject("child", &o->transform());
  Recorder* r = child->AddComponent<Recorder>("r");
  // The raw pointers dangle once the frame has ended; only the handles may be asked afterwards.
  Handle<GameObject> ho(o);
  Handle<Recorder> hr(r);
  Handle<Transform> ht(&child->transform());
  world.Step(0.02);
  Take();
  // Called between frames, so the end of the frame is the end of the next Step: the child's
  // component still gets a full frame, then OnDisable and OnDestroy. Only the parent is named; the
  // child goes with it.
  world.Destroy(o);
  EXPECT_TRUE(ho);  // still there until the frame ends
  EXPECT_EQ(ht.get(), &child->transform());
  world.Step(0.02);
  EXPECT_EQ(Take(), (Calls{"r.FixedUpdate", "r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
  EXPECT_FALSE(ho);
  EXPECT_FALSE(hr);
  EXPECT_EQ(hr.get(), nullptr);
  EXPECT_FALSE(ht);
  EXPECT_TRUE(world.roots().empty());
  EXPECT_EQ(world.objectCount(), 0u);
}

TEST_F(WorldTest, DestroyingManyRootsAndChildrenAtOnceKeepsTheOthersInOrder) {
  // The lists are compacted once per destroy pass; the survivors keep their order.
  GameObject* parent = world.CreateObject("parent");
  std::vector<GameObject*> roots, children;
  for (int i = 0; i < 6; ++i) roots.push_back(world.CreateObject("r" + std::to_string(i)));
  for (int i = 0; i < 6; ++i) children.push_back(world.CreateObject("c" + std::to_string(i), &parent->transform()));
  // The victims are mixed, neighbours and single ones, in the root list and in one child list, all
  // in the same destroy pass.
  for (int i : {1, 2, 4}) {
    world.Destroy(roots[static_cast<std::size_t>(i)]);
    world.Destroy(children[static_cast<std::size_t>(i)]);
  }
  world.Step(0.02);
  std::vector<std::string> rootNames, childNames;
  for (GameObject* r : world.roots()) rootNames.push_back(r->name());
  for (GameObject* c : parent->transform().children()) childNames.push_back(c->name());
  EXPECT_EQ(rootNames, (Calls{"parent", "r0", "r3", "r5"}));
  EXPECT_EQ(childNames, (Calls{"c0", "c3", "c5"}));
  // The parent, three roots and three children.
  EXPECT_EQ(world.objectCount(), 7u);
  world.UnloadScene();
  EXPECT_TRUE(world.roots().empty());
  EXPECT_EQ(world.objectCount(), 0u);
}

TEST(WorldTearDownTest, TheWorldDestroysEveryRootAndWhatTheirOnDestroyCreates) {
  // An OnDestroy that destroys another root at once and one that makes a new root: both are taken.
  struct KillsOther : Component {
    World* world = nullptr;
    Handle<GameObject> other;
    void OnDestroy() override {
      // The handle gives null once the other object is gone, so the kill is skipped if tear-down
      // reached it first.
      if (GameObject* o = other.get()) world->DestroyImmediate(o);
    }
  };
  struct Spawns : Component {
    int* destroyed = nullptr;
    void OnDestroy() override {
      ++*destroyed;
      // Only the first OnDestroy spawns. Without this test each new root would make another one
      // while the world is being torn down.
      if (*destroyed == 1) gameObject().world().CreateObject("late")->AddComponent<Spawns>()->destroyed = destroyed;
    }
  };
  // Lives outside the world's block because OnDestroy still writes to it during the world's
  // destructor.
  int destroyed = 0;
  {
    World world;
    GameObject* a = world.CreateObject("a");
    GameObject* b = world.CreateObject("b");
    auto* k = a->AddComponent<KillsOther>();
    k->world = &world;
    k->other = b;
    b->AddComponent<Spawns>()->destroyed = &destroyed;
    for (int i = 0; i < 100; ++i) world.CreateObject("filler");
  }
  EXPECT_EQ(destroyed, 2);  // b, then the root b's OnDestroy made
}

TEST_F(WorldTest, DestroyingOneComponentKeepsTheObject) {
  GameObject* o = world.CreateObject("o");
  Recorder* r = o->AddComponent<Recorder>("r");
  o->AddComponent<Quiet>();
  Handle<Recorder> hr(r);
  world.Destroy(r);
  // There until the end of the frame, for lookups too.
  EXPECT_EQ(o->GetComponent<Recorder>(), r);
  EXPECT_EQ(o->GetComponents<Recorder>().size(), 1u);
  EXPECT_EQ(o->GetComponentInChildren<Recorder>(), r);
  world.Step(0.02);
  EXPECT_FALSE(hr);
  EXPECT_EQ(o->components().size(), 1u);
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
}

TEST_F(WorldTest, ConstructionScopeDefersWakeUntilTheTreeIsBuilt) {
  {
    World::ConstructionScope scope(world);
    GameObject* root = world.CreateObject("root");
    root->AddComponent<Recorder>("root");
    GameObject* inactive = world.CreateObject("off", &root->transform());
    // Still inactive when the scope ends, so its Recorder gets no wake and is absent from the list
    // below.
    inactive->SetActive(false);
    inactive->AddComponent<Recorder>("off");
    world.CreateObject("kid", &root->transform())->AddComponent<Recorder>("kid");
    EXPECT_TRUE(calls.empty());
  }
  EXPECT_EQ(Take(), (Calls{"root.Awake", "root.OnEnable", "kid.Awake", "kid.OnEnable"}));
}

TEST_F(WorldTest, TransformsKeepWorldPoseWhenReparented) {
  GameObject* a = world.CreateObject("a");
  a->transform().SetLocalPosition({10, 0, 0});
  a->transform().SetLocalRotation(Quaternion::Euler(0, 90, 0));
  GameObject* b = world.CreateObject("b");
  b->transform().SetLocalPosition({10, 0, 5});
  b->transform().SetParent(&a->transform(), true);
  EXPECT_NEAR(b->transform().position().z, 5, 1e-4);
  EXPECT_NEAR(b->transform().localPosition().x, -5, 1e-4);  // forward of a is +x; b lies 5 to a's left
  GameObject* c = world.CreateObject("c");
  c->transform().SetLocalPosition({0, 0, 1});
  // Passing false keeps the local values instead of the world pose: one unit along a's forward,
  // which is +x, gives 10 + 1 = 11.
  c->transform().SetParent(&a->transform(), false);
  EXPECT_NEAR(c->transform().position().x, 11, 1e-4);
  EXPECT_EQ(a->transform().childCount(), 2u);
  c->transform().SetAsFirstSibling();
  EXPECT_EQ(&a->transform().GetChild(0), &c->transform());
  EXPECT_EQ(a->transform().Find("b"), &b->transform());
  // Has to exist before the refused call, or the message would be missed.
  LogCapture capture;
  a->transform().SetParent(&c->transform());  // a cycle is refused
  EXPECT_EQ(a->transform().parent(), nullptr);
  EXPECT_TRUE(capture.Contains("descendant"));
}

TEST_F(WorldTest, FindSkipsInactiveAndUnloadKeepsMarkedRoots) {
  GameObject* kept = world.CreateObject("kept");
  kept->SetKeepAcrossLoads(true);
  kept->AddComponent<Quiet>();
  GameObject* hidden = world.CreateObject("hidden");
  hidden->AddComponent<Recorder>("h");
  hidden->SetActive(false);
  GameObject* shown = world.CreateObject("shown");
  shown->SetTag("Player");
  Recorder* visible = shown->AddComponent<Recorder>("s");
  // The hidden object comes first in scene order, so a search that did not skip inactive objects
  // would return its Recorder instead.
  EXPECT_EQ(world.FindObjectOfType<Recorder>(), visible);
  EXPECT_EQ(world.FindWithTag("Player"), shown);
  EXPECT_EQ(world.Find("hidden"), nullptr);
  world.UnloadScene();
  EXPECT_EQ(world.roots().size(), 1u);
  EXPECT_EQ(world.roots()[0], kept);
  // The kept root carries only a Quiet.
  EXPECT_EQ(world.FindObjectOfType<Recorder>(), nullptr);
}

TEST_F(WorldTest, ApplicationEventsReachActiveComponents) {
  world.CreateObject("a")->AddComponent<Recorder>("a");
  GameObject* off = world.CreateObject("off");
  off->AddComponent<Recorder>("off");
  off->SetActive(false);
  // Drops the wake, enable and disable entries of the set-up.
  Take();
  bool raised = false;
  world.onApplicationPause.Add([&](bool p) { raised = p; });
  world.SendApplicationPause(true);
  EXPECT_EQ(Take(), (Calls{"a.Pause"}));
  EXPECT_TRUE(raised);
}

TEST_F(WorldTest, ExceptionsInCallbacksAreLoggedNotFatal) {
  struct Thrower : Component {
    void Update() override { throw std::runtime_error("boom"); }
  };
  world.CreateObject("t")->AddComponent<Thrower>();
  LogCapture capture;
  // An exception that left Step would fail the test here; the message checked below also names the
  // callback that threw.
  world.Step(0.02);
  EXPECT_TRUE(capture.Contains("Update threw: boom"));
}

}  // namespace
}  // namespace engine
