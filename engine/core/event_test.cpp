#include "engine/core/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

struct Listener {
  std::vector<int>* calls;
  int id;
  void On(int v) { calls->push_back(id * 100 + v); }
};

std::vector<int>* g_free_calls = nullptr;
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
  EventToken self = 0;
  self = e.Add([&] {
    calls.push_back("self");
    e.Remove(self);
    e.Add([&] { calls.push_back("late"); });
  });
  e.Add([&] { calls.push_back("second"); });
  e.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"self", "second"}));
  calls.clear();
  e.Raise();
  EXPECT_EQ(calls, (std::vector<std::string>{"second", "late"}));
}

TEST(EventTest, TokensAndFunctionPointersIdentifyHandlers) {
  std::vector<int> calls;
  g_free_calls = &calls;
  Event<int> e;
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

TEST(EventTest, ScopedConnectionUnsubscribes) {
  int n = 0;
  Event<> e;
  {
    ScopedConnection<> c(e, e.Add([&] { ++n; }));
    e.Raise();
  }
  e.Raise();
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace engine
