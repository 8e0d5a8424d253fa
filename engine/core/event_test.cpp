/*
 * Raises events and compares the recorded calls with the exact expected order. The first tests
 * subscribe plain structs, functions and lambdas, which have no life record; the later ones put
 * components in a World and destroy them before or during a raise. Handlers report into vectors,
 * partly through global pointers that have to be set before a raise reaches them. The fixture
 * declares its event ahead of the world, so components are torn down while the event still exists.
 */
#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace engine {
namespace {

struct Listener {
  std::vector<int>* calls;
  int id;
  // Packs listener and argument into one number: 207 is listener 2 receiving 7. Arguments must
  // stay below 100 to keep the two apart.
  void On(int v) { calls->push_back(id * 100 + v); }
};

std::vector<int>* g_free_calls = nullptr;
// Negates the value so that its calls stand out from those of a lambda writing to the same vector.
void FreeHandler(int v) { g_free_calls->push_back(-v); }

TEST(EventTest, HandlersRunInOrderAndDuplicatesRunTwice) {
  std::vector<int> calls;
  Event<int> e;
  Listener a{&calls, 1}, b{&calls, 2};
  e.Add(&a, &Listener::On);
  e.Add(&b, &Listener::On);
  e.Add(&a, &Listener::On);
  e.Raise(7);
  EXPECT_EQ(calls, (std::vector<int>{107, 207, 107}));
}

TEST(EventTest, RemoveTakesTheMostRecentEqualSubscription) {
  std::vector<int> calls;
  Event<int> e;
  Listener a{&calls, 1}, b{&calls, 2};
  e.Add(&a, &Listener::On);
  e.Add(&b, &Listener::On);
  e.Add(&a, &Listener::On);
  // Takes the third entry and leaves a, b. Removing the first one instead would leave b, a, and
  // the raise would record 201 before 101.
  EXPECT_TRUE(e.Remove(&a, &Listener::On));
  e.Raise(1);
  EXPECT_EQ(calls, (std::vector<int>{101, 201}));
  EXPECT_TRUE(e.Remove(&a, &Listener::On));
  EXPECT_FALSE(e.Remove(&a, &Listener::On));
  EXPECT_EQ(e.size(), 1u);
}

TEST(EventTest, RaiseUsesTheSubscribersPresentWhenItStarted) {
  std::vector<std::string> calls;
  Event<> e;
  // Captured by reference because Add returns the token only after the lambda has been stored; a
  // copy would still hold 0.
  EventToken self = 0;
  self = e.Add([&] {
    calls.push_back("self");
    // Remove and Add each install a new list. The running raise keeps the old one, which also
    // keeps this closure and its captures alive for the lines that follow.
    e.Remove(self);
    e.Add([&] { calls.push_back("late"); });
  });
  e.Add([&] { calls.push_back("second"); });
  e.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "second"}));
  calls.clear();
  e.Raise();
  // "late" was appended behind "second" during the first raise, so it runs last here.
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
}

TEST(EventTest, TokensAndFunctionPointersIdentifyHandlers) {
  std::vector<int> calls;
  g_free_calls = &calls;
  Event<int> e;
  // A lambda has no identity to compare, so its token is the only way to remove it.
  EventToken t = e.Add([&](int v) { calls.push_back(v); });
  e.Add(&FreeHandler);
  e.Raise(3);
  EXPECT_TRUE(e.Remove(t));
  EXPECT_TRUE(e.Remove(&FreeHandler));
  e.Raise(4);
  EXPECT_EQ(calls, (std::vector<int>{3, -3}));
  EXPECT_TRUE(e.empty());
  Event<int> none;
  none.Raise(1);  // no handlers: nothing happens
}

TEST(EventTest, ScopedConnectionUnsubscribesAndMayOutliveTheEvent) {
  int n = 0;
  Event<> e;
  {
    ScopedConnection c = e.Connect([&] { ++n; });
    EXPECT_TRUE(c.connected());
    e.Raise();
  }
  // The connection was released at the end of the block, so the count stays at 1.
  e.Raise();
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(e.empty());

  ScopedConnection outlives;
  {
    Event<> shortLived;
    // The temporary sink may go at once: the connection refers to the event's core, not to the
    // sink.
    outlives = shortLived.Sink().Connect([&] { ++n; });
    shortLived.Raise();
  }
  // The token is still nonzero here; the expired weak pointer is what makes this false.
  EXPECT_FALSE(outlives.connected());
  outlives.Release();  // the event is gone: nothing to touch
  EXPECT_EQ(n, 2);
}

struct BaseListener {
  std::vector<std::string>* calls;
  void OnText(const std::string& s) { calls->push_back("base:" + s); }
  void OnTextConst(const std::string& s) const { calls->push_back("const:" + s); }
};
struct DerivedListener : BaseListener {};

TEST(EventTest, MemberHandlersMayTakeConstRefsAndLiveInABaseClass) {
  std::vector<std::string> calls;
  Event<std::string> e;
  DerivedListener d{{&calls}};
  e.Add(&d, &BaseListener::OnText);
  // Naming an inherited function through the derived class still gives a pointer to a member of
  // the base, so the event has to accept a DerivedListener together with it.
  e.Add(&d, &DerivedListener::OnTextConst);
  e.Raise("x");
  EXPECT_TRUE(e.Remove(&d, &BaseListener::OnText));
  EXPECT_FALSE(e.Remove(&d, &BaseListener::OnText));
  e.Raise("y");
  EXPECT_EQ(calls, (std::vector<std::string>{"base:x", "const:x", "const:y"}));
}

// ---- subscribers that are engine objects

std::vector<std::string>* g_heard = nullptr;

// Subscribes to a longer-lived event when enabled and, like much game code, never unsubscribes.
class Subscriber : public Component {
 public:
  Subscriber(Event<const std::string&>& e, std::string name) : event_(&e), name_(std::move(name)) {}
  // Passing the component itself binds the entry to its life record, which is what ends the
  // subscription in these tests.
  void OnEnable() override { event_->Add(this, &Subscriber::OnHeard); }
  void OnHeard(const std::string& what) {
    g_heard->push_back(name_ + ":" + what);
    // Runs after the call is recorded, so the record is there even when the hook destroys objects.
    if (onHeard) onHeard();
  }
  std::function<void()> onHeard;

 private:
  Event<const std::string&>* event_;
  std::string name_;
};

// Holds its subscription: unsubscribed when destroyed.
class Holder : public Component {
 public:
  explicit Holder(Event<const std::string&>& e) : event_(&e) {}
  void Awake() override {
    // The lambda names no owner, so the entry has no subscriber life record. Only the connection
    // stored here ends it.
    connection_ = event_->Connect([](const std::string& s) { g_heard->push_back("holder:" + s); });
  }

 private:
  Event<const std::string&>* event_;
  ScopedConnection connection_;
};

class EventLifeTest : public ::testing::Test {
 protected:
  EventLifeTest() { g_heard = &heard; }
  // Leaves the vector empty, so the next Take returns only what was heard since.
  std::vector<std::string> Take() { return std::exchange(heard, {}); }

  std::vector<std::string> heard;
  Event<const std::string&> longLived;  // outlives the world and everything in it
  World world;
};

TEST_F(EventLifeTest, DestroyedSubscriberIsNeverCalledAndIsDropped) {
  GameObject* a = world.CreateObject("a");
  a->AddComponent<Subscriber>(longLived, "a");
  world.CreateObject("b")->AddComponent<Subscriber>(longLived, "b");
  // Takes effect when the frame ends, which is why the raise before Step still reaches "a" and the
  // one after it does not.
  world.Destroy(a);
  longLived.Raise("same frame");  // still there until the frame ends
  world.Step(0.02);
  longLived.Raise("next frame");
  EXPECT_EQ(Take(), (std::vector<std::string>{"a:same frame", "b:same frame", "b:next frame"}));
  EXPECT_EQ(longLived.size(), 1u);
}

TEST_F(EventLifeTest, HandlerThatDestroysALaterSubscriberAtOnceSkipsIt) {
  auto* first = world.CreateObject("first")->AddComponent<Subscriber>(longLived, "first");
  GameObject* second = world.CreateObject("second");
  second->AddComponent<Subscriber>(longLived, "second");
  Holder* holder = second->AddComponent<Holder>(longLived);
  // Taken while the component exists, because the raw pointer can't be tested after the
  // destruction.
  Handle<Holder> holderHandle(holder);
  // Runs in the middle of the raise, whose snapshot still lists both entries of "second". The
  // Subscriber is skipped through its life record, the Holder through its connection's link.
  first->onHeard = [&] { world.DestroyImmediate(second); };
  longLived.Raise("go");
  EXPECT_EQ(Take(), (std::vector<std::string>{"first:go"}));
  EXPECT_FALSE(holderHandle);
  EXPECT_EQ(longLived.size(), 1u);
}

TEST_F(EventLifeTest, HandlerMayDestroyTheEventItIsRaisedBy) {
  auto owned = std::make_unique<Event<const std::string&>>();
  GameObject* gone = world.CreateObject("gone");
  gone->AddComponent<Subscriber>(*owned, "gone");
  // The next Add copies the list without this dead entry, so the raise below finds just the two
  // lambdas and runs the loop that checks no life records.
  world.DestroyImmediate(gone);
  // Frees the event from inside its own handler. The raise's snapshot shares ownership of the
  // list, so this closure outlasts the call.
  owned->Add([&](const std::string&) { owned.reset(); });
  owned->Add([](const std::string& s) { g_heard->push_back("after:" + s); });
  owned->Raise("x");  // the first handler ends the event; the raise finishes on its snapshot
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(Take(), (std::vector<std::string>{"after:x"}));
}

TEST_F(EventLifeTest, OwnedCallablesAndConnectionsEndWithTheirComponent) {
  GameObject* o = world.CreateObject("o");
  o->AddComponent<Holder>(longLived);
  auto* owner = o->AddComponent<Subscriber>(longLived, "unused");
  // The callable never mentions the component; passing owner is what ties it to that component's
  // life.
  longLived.Add(owner, [](const std::string& s) { g_heard->push_back("owned:" + s); });
  longLived.Raise("1");
  world.Destroy(o);
  world.Step(0.02);
  EXPECT_TRUE(longLived.empty());
  longLived.Raise("2");
  EXPECT_EQ(Take(), (std::vector<std::string>{"holder:1", "unused:1", "owned:1"}));
}

TEST_F(EventLifeTest, RemovingAfterTheOwnerDiedFindsNothingOfItsOwn) {
  // A new component may reuse a dead one's address; its Remove must not take the dead entry.
  auto* a = world.CreateObject("a")->AddComponent<Subscriber>(longLived, "a");
  world.DestroyImmediate(&a->gameObject());
  // Enabling this component subscribes it, and that change drops the dead entry of "a" from the
  // list.
  auto* b = world.CreateObject("b")->AddComponent<Subscriber>(longLived, "b");
  EXPECT_TRUE(longLived.Remove(b, &Subscriber::OnHeard));
  // Matching an engine object goes by its life record, so an equal address alone would not be
  // enough to find an entry.
  EXPECT_FALSE(longLived.Remove(b, &Subscriber::OnHeard));
  longLived.Raise("x");
  EXPECT_TRUE(Take().empty());
}

}  // namespace
}  // namespace engine
