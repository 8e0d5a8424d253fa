/*
 * Tests a World by stepping it by hand and checking what it did. Recorder components and world
 * hooks append names to one list, which the fixture owns and Recorder reaches through a global
 * pointer; Take hands the list over and empties it, so a comparison covers only what ran since the
 * previous Take. Waking, enabling and disabling run inside the call that causes them, while Start,
 * the updates and deferred destruction wait for a Step. Tests that need their own WorldDef, or
 * must watch a world being destroyed, build a world themselves instead of using the fixture's.
 */
#include "engine/core/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"

namespace engine {
namespace {

// Set by the WorldTest constructor and dereferenced without a null check in Recorder::Note, so
// Recorder belongs only in tests that use that fixture.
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

// Overrides no callback, so it can occupy an object without adding anything to the recorded calls.
class Quiet : public Component {};

class WorldTest : public ::testing::Test {
 protected:
  WorldTest() { g_calls = &calls; }
  // The exchange leaves an empty list behind; calling this and ignoring the result discards set-up
  // noise such as Awake and OnEnable.
  std::vector<std::string> Take() { return std::exchange(calls, {}); }

  std::vector<std::string> calls;  // declared first: the world's tear-down still records into it
  World world{WorldDef{}};
};

using Calls = std::vector<std::string>;

TEST_F(WorldTest, FrameRunsCallbacksInTheDocumentedOrder) {
  // Adding to an active object wakes and enables the component before AddComponent returns; Start
  // is held back until the first Step.
  world.CreateObject("a")->AddComponent<Recorder>("a");
  EXPECT_EQ(Take(), (Calls{"a.Awake", "a.OnEnable"}));
  world.onPhysicsStep.Add([this](float) { calls.push_back("physics"); });
  world.onTweens.Add([this] { calls.push_back("tweens"); });
  world.onRender.Add([this] { calls.push_back("render"); });
  // 0.02 s is exactly one fixed step, so each callback shows up once, with Start ahead of the
  // first FixedUpdate.
  world.Step(0.02);
  EXPECT_EQ(Take(), (Calls{"a.Start", "a.FixedUpdate", "physics", "a.Update", "tweens", "a.LateUpdate", "render"}));
  world.Step(0.05);  // 0.05 s holds two fixed steps, with 0.01 s carried over
  EXPECT_EQ(Take(), (Calls{"a.FixedUpdate", "physics", "a.FixedUpdate", "physics", "a.Update", "tweens",
                           "a.LateUpdate", "render"}));
  world.Step(0.01);  // the carried 0.01 completes one more step
  EXPECT_EQ(Take()[0], "a.FixedUpdate");
}

TEST_F(WorldTest, TimeScaleAndFrameCap) {
  world.SetTimeScale(0.5);
  // 0.1 s at scale 0.5 gives a scaled delta of 0.05, while the unscaled delta keeps the full 0.1.
  world.Step(0.1);
  EXPECT_FLOAT_EQ(world.time().deltaTime, 0.05f);
  EXPECT_FLOAT_EQ(world.time().unscaledDeltaTime, 0.1f);
  world.SetTimeScale(1);
  // The scaled delta is cut to a third of a second however long the frame was; the unscaled delta
  // still reports all 5 seconds.
  world.Step(5.0);
  EXPECT_NEAR(world.time().deltaTime, 1.0 / 3.0, 1e-6);
  EXPECT_FLOAT_EQ(world.time().unscaledDeltaTime, 5.0f);
  int fixed = 0;
  // Hooked up only now, so the fixed steps of the two earlier frames are not counted and any count
  // must come from the frames at scale 0.
  world.onPhysicsStep.Add([&](float) { ++fixed; });
  world.SetTimeScale(0);
  world.RunFrames(10, 0.1);
  EXPECT_EQ(fixed, 0);
  // The sum of all real frame times: 0.1 + 5.0 + 10 * 0.1 = 6.1, with neither the cap nor the
  // scale applied.
  EXPECT_NEAR(world.time().unscaledTime, 6.1, 1e-9);  // real time runs on at scale 0
}

TEST_F(WorldTest, ActivationRunsWakeEnableDisableInsideTheCall) {
  GameObject* parent = world.CreateObject("p");
  GameObject* child = world.CreateObject("c", &parent->transform());
  // The child's own active flag stays on; the inactive parent alone is enough to hold back its
  // callbacks.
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
  // Start is still owed here, because every earlier Step found the component inactive or disabled.
  // It follows OnEnable and comes before any update.
  world.Step(0.1);
  Calls after = Take();
  // Guards the two index reads below. The rest of the list is left unchecked, since a 0.1 s frame
  // also adds several fixed updates.
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[0], "c.OnEnable");
  EXPECT_EQ(after[1], "c.Start");
}

TEST(WorldClockTest, FixedStepCapRunsThatManyStepsAndDropsTheBacklog) {
  World world(WorldDef{.maxFixedStepsPerFrame = 2});
  int steps = 0;
  world.onPhysicsStep.Add([&](float) { ++steps; });
  // With 0.02 s per step this asks for ten steps; the cap allows two and the other eight are
  // thrown away. Had they been kept, the next frame would run two steps again and the count would
  // reach 4 instead of 3.
  world.Step(0.2);  // ten steps' worth of time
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
  // The handles cover an object, a component and a transform. The last two belong to the child, so
  // they also show that destroying a parent takes its subtree along.
  Handle<GameObject> ho(o);
  Handle<Recorder> hr(r);
  Handle<Transform> ht(&child->transform());
  world.Step(0.02);
  Take();
  world.Destroy(o);
  EXPECT_TRUE(ho);  // still there until the frame ends
  EXPECT_EQ(ht.get(), &child->transform());
  // The doomed object still gets this whole frame, updates included; OnDisable and OnDestroy come
  // after LateUpdate, and only then do the handles read as empty.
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
  // Removes two neighbours and one entry standing alone, so the compaction has to close gaps of
  // different widths in both the root list and the child list.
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
  // Thirteen objects were made (the parent, six roots, six children) and six destroyed, which
  // leaves 7.
  EXPECT_EQ(world.objectCount(), 7u);
  // Takes effect without a Step, and removes the children along with their parent.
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
      // The handle reads null if the other object is already gone, so this works whichever of the
      // two roots the world destroys first.
      if (GameObject* o = other.get()) world->DestroyImmediate(o);
    }
  };
  struct Spawns : Component {
    int* destroyed = nullptr;
    void OnDestroy() override {
      ++*destroyed;
      // Only the first destruction spawns a successor; without this condition each new object
      // would create another and the tear-down would never finish.
      if (*destroyed == 1) gameObject().world().CreateObject("late")->AddComponent<Spawns>()->destroyed = destroyed;
    }
  };
  // Declared outside the block because the world's destructor still writes to it through the
  // components.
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
  // The count also rules out a double destroy: b is killed from a's OnDestroy, and being visited
  // again as a root would raise it to 3.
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
  // Only Quiet is left; the transform is not counted among the components.
  EXPECT_EQ(o->components().size(), 1u);
  EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
}

TEST_F(WorldTest, ConstructionScopeDefersWakeUntilTheTreeIsBuilt) {
  {
    // Wakes are held until this scope closes, then run parent before child. An object switched off
    // by then, like "off", gets no callback at all.
    World::ConstructionScope scope(world);
    GameObject* root = world.CreateObject("root");
    root->AddComponent<Recorder>("root");
    GameObject* inactive = world.CreateObject("off", &root->transform());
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
  // With true the world pose is kept and the local values are recomputed; with false, as for c
  // below, the local values are kept and the world pose changes.
  b->transform().SetParent(&a->transform(), true);
  EXPECT_NEAR(b->transform().position().z, 5, 1e-4);
  EXPECT_NEAR(b->transform().localPosition().x, -5, 1e-4);  // forward of a is +x; b lies 5 to a's left
  GameObject* c = world.CreateObject("c");
  c->transform().SetLocalPosition({0, 0, 1});
  c->transform().SetParent(&a->transform(), false);
  // c sits one unit along a's forward axis, which the 90 degree turn points at +x: 10 + 1 = 11.
  EXPECT_NEAR(c->transform().position().x, 11, 1e-4);
  EXPECT_EQ(a->transform().childCount(), 2u);
  c->transform().SetAsFirstSibling();
  EXPECT_EQ(&a->transform().GetChild(0), &c->transform());
  EXPECT_EQ(a->transform().Find("b"), &b->transform());
  // Must exist before the refused call, so that the message it logs is captured.
  LogCapture capture;
  a->transform().SetParent(&c->transform());  // a cycle is refused
  EXPECT_EQ(a->transform().parent(), nullptr);
  EXPECT_TRUE(capture.Contains("descendant"));
}

// A world pose read once stays right through every later change of the object or any parent:
// each case reads the grandchild's pose, changes something, and compares with the same chain
// built afresh from the changed local values.
TEST_F(WorldTest, AWorldPoseReadOnceFollowsEveryLaterChangeUpItsChain) {
  // top, mid and low form one line of descent; other is a separate root that some cases use as
  // mid's new parent.
  struct Chain {
    Transform *top, *mid, *low, *other;
  };
  auto make = [&] {
    Chain c{&world.CreateObject("top")->transform(), nullptr, nullptr, &world.CreateObject("other")->transform()};
    c.mid = &world.CreateObject("mid", c.top)->transform();
    c.low = &world.CreateObject("low", c.mid)->transform();
    c.top->SetLocalPosition({3, 1, -2});
    c.top->SetLocalRotation(Quaternion::Euler(10, 40, 0));
    c.mid->SetLocalPosition({0, 2, 5});
    c.mid->SetLocalScale({2, 1, 0.5f});
    c.low->SetLocalPosition({1, 0, 1});
    c.other->SetLocalPosition({-4, 0, 7});
    c.other->SetLocalRotation(Quaternion::Euler(0, -70, 20));
    return c;
  };
  // The same hierarchy from its local values only, never read before.
  auto rebuilt = [&](const Chain& c) {
    Transform* parent = nullptr;
    std::vector<const Transform*> path;
    // Inserting at the front puts the root first, so each copy's parent exists before the copy is
    // made. The walk uses the parents as they are after the change: once mid is a root, only mid
    // and low are copied.
    for (const Transform* t = c.low; t; t = t->parent()) path.insert(path.begin(), t);
    for (const Transform* t : path) {
      Transform& copy = world.CreateObject("copy", parent)->transform();
      copy.SetLocalPosition(t->localPosition());
      copy.SetLocalRotation(t->localRotation());
      copy.SetLocalScale(t->localScale());
      parent = &copy;
    }
    return parent;
  };
  const struct {
    const char* what;
    std::function<void(Chain&)> change;
  } cases[] = {
      {"top's local position", [](Chain& c) { c.top->SetLocalPosition({-1, 4, 2}); }},
      {"top's local rotation", [](Chain& c) { c.top->SetLocalRotation(Quaternion::Euler(0, -25, 5)); }},
      {"top's local Euler angles", [](Chain& c) { c.top->SetLocalEulerAngles({30, 0, 0}); }},
      {"mid's local scale", [](Chain& c) { c.mid->SetLocalScale({1, 3, 1}); }},
      {"mid's world position", [](Chain& c) { c.mid->SetPosition({8, 8, 8}); }},
      {"mid's world rotation", [](Chain& c) { c.mid->SetRotation(Quaternion::Euler(0, 0, 45)); }},
      {"top turned about itself", [](Chain& c) { c.top->Rotate(Vector3::up(), 33); }},
      {"top turned about the world", [](Chain& c) { c.top->Rotate({15, 0, 0}, Space::World); }},
      {"top moved", [](Chain& c) { c.top->Translate({0, -3, 1}); }},
      {"top turned to look", [](Chain& c) { c.top->LookAt({20, 0, 20}); }},
      {"top turned about a point", [](Chain& c) { c.top->RotateAround({0, 0, 0}, Vector3::up(), 90); }},
      {"mid moved to another parent, staying", [](Chain& c) { c.mid->SetParent(c.other, true); }},
      {"mid moved to another parent", [](Chain& c) { c.mid->SetParent(c.other, false); }},
      {"mid made a root", [](Chain& c) { c.mid->SetParent(nullptr, false); }},
      {"the low one itself", [](Chain& c) { c.low->SetLocalPosition({0, 0, 9}); }},
  };
  for (const auto& tc : cases) {
    Chain c = make();
    (void)c.low->position();  // read, so the whole chain's poses are kept
    tc.change(c);
    const WorldPose seen = c.low->worldPose();  // before building the copy changes anything
    const Transform* fresh = rebuilt(c);
    EXPECT_LT(Vector3::Distance(seen.position, fresh->position()), 1e-4f) << tc.what;
    const float dot = Quaternion::Dot(seen.rotation, fresh->rotation());
    // A quaternion and its negative are the same rotation, so the dot product is squared to drop
    // the sign. The bound allows about 0.002 radians of difference.
    EXPECT_GT(dot * dot, 1 - 1e-6f) << tc.what;
    EXPECT_LT(Vector3::Distance(seen.scale, fresh->lossyScale()), 1e-4f) << tc.what;
  }
  // However deep the chain: a hundred parents a metre apart put the last a hundred metres out.
  Transform* parent = nullptr;
  for (int i = 0; i < 100; ++i) {
    Transform& t = world.CreateObject("link", parent)->transform();
    t.SetLocalPosition({1, 0, 0});
    parent = &t;
  }
  EXPECT_NEAR(parent->position().x, 100, 1e-3);
}

TEST_F(WorldTest, FindSkipsInactiveAndUnloadKeepsMarkedRoots) {
  GameObject* kept = world.CreateObject("kept");
  kept->SetKeepAcrossLoads(true);
  kept->AddComponent<Quiet>();
  GameObject* hidden = world.CreateObject("hidden");
  hidden->AddComponent<Recorder>("h");
  // Made before "shown" and also carrying a Recorder, so a search that ignored activity could
  // return this one instead.
  hidden->SetActive(false);
  GameObject* shown = world.CreateObject("shown");
  shown->SetTag("Player");
  Recorder* visible = shown->AddComponent<Recorder>("s");
  EXPECT_EQ(world.FindObjectOfType<Recorder>(), visible);
  EXPECT_EQ(world.FindWithTag("Player"), shown);
  EXPECT_EQ(world.Find("hidden"), nullptr);
  // Destroys the unmarked roots at once, the inactive one included, so no Step is needed before
  // the checks.
  world.UnloadScene();
  EXPECT_EQ(world.roots().size(), 1u);
  EXPECT_EQ(world.roots()[0], kept);
  EXPECT_EQ(world.FindObjectOfType<Recorder>(), nullptr);
}

TEST_F(WorldTest, ApplicationEventsReachActiveComponents) {
  world.CreateObject("a")->AddComponent<Recorder>("a");
  GameObject* off = world.CreateObject("off");
  off->AddComponent<Recorder>("off");
  off->SetActive(false);
  Take();
  bool raised = false;
  world.onApplicationPause.Add([&](bool p) { raised = p; });
  // Reaches both the active components and the world's own hook; the inactive object's Recorder
  // stays silent.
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
  // The exception is caught inside the step; if it escaped, the test would fail here. The log line
  // names the callback as well as the exception's text.
  world.Step(0.02);
  EXPECT_TRUE(capture.Contains("Update threw: boom"));
}

}  // namespace
}  // namespace engine
