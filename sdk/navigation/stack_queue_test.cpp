/*
 * Exercises StackQueue from both ends with shared_ptr entries, and at the end with plain ints.
 * Push and Pop work at the front, Enqueue and Dequeue at the back, so expected lists are written
 * front first. Equality of shared_ptr compares addresses, so a match means the same object, not
 * merely equal content. Each test builds its own requests and queues.
 */
#include "sdk/navigation/stack_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sdk/navigation/view_info.h"

namespace KelvoNavigation {
namespace {

using Info = std::shared_ptr<ViewInfo>;

Info Request(const char* type) { return ViewInfo::CreateOpenInfo(std::make_shared<Models::PopupParams>(type)); }

std::vector<Info> Items(const StackQueue<Info>& q) { return {q.begin(), q.end()}; }

// The wait list's element type: requests compare as the objects they are.
TEST(StackQueueTest, BothEndsCanBeReadAndTakenAndAnEmptyListGivesNull) {
  const Info a = Request("A"), b = Request("B"), c = Request("C");
  struct Case {
    const char* what;
    std::vector<Info> items;  // front first
    Info front, back;
  };
  const Case cases[] = {
      {"empty", {}, nullptr, nullptr},
      {"one", {a}, a, a},
      {"three", {a, b, c}, a, c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StackQueue<Info> q(k.items);
    EXPECT_EQ(q.PeekStack(), k.front);
    EXPECT_EQ(q.PeekQueue(), k.back);
    EXPECT_EQ(q.Count(), k.items.size());  // peeking takes nothing
    EXPECT_EQ(q.Dequeue(), k.back);
    // Guards the end() - 1 below, which is undefined on an empty vector.
    if (!k.items.empty()) {
      std::vector<Info> rest(k.items.begin(), k.items.end() - 1);
      EXPECT_EQ(Items(q), rest);
      // For {a, b, c} Dequeue took c, so Pop gives a; for {a} nothing is left and Pop gives null.
      EXPECT_EQ(q.Pop(), rest.empty() ? nullptr : rest.front());
    }
  }
}

TEST(StackQueueTest, PushAndEnqueueFillOppositeEndsThatPopAndDequeueEmpty) {
  const Info a = Request("A"), b = Request("B"), c = Request("C"), d = Request("D");
  StackQueue<Info> q;
  q.Enqueue(a);
  q.Push(b);
  q.Enqueue(c);
  q.Push(d);
  // Grows as a, then b a, then b a c, then d b a c.
  EXPECT_EQ(Items(q), (std::vector<Info>{d, b, a, c}));
  EXPECT_EQ(q.PeekQueue(), c);
  EXPECT_EQ(q.Dequeue(), c);
  EXPECT_EQ(q.Dequeue(), a);
  EXPECT_EQ(q.PeekQueue(), b);
  EXPECT_EQ(q.Pop(), d);
  EXPECT_EQ(q.Dequeue(), b);
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Dequeue(), nullptr);
  EXPECT_EQ(q.Pop(), nullptr);
}

TEST(StackQueueTest, CheckIfExistsFindsTheVeryEntryAtAnyPosition) {
  const Info a = Request("A"), b = Request("B"), c = Request("C");
  // Same type string as b but a separate object, so the search must miss it.
  const Info sameTypeAsB = Request("B");
  StackQueue<Info> q(std::vector<Info>{a, b, c});
  struct Case {
    const char* what;
    Info x;
    bool found;
  };
  const Case cases[] = {
      {"front", a, true},
      {"middle", b, true},
      {"back", c, true},
      {"another request of a waiting type", sameTypeAsB, false},
      {"null", nullptr, false},
  };
  for (const Case& k : cases) EXPECT_EQ(q.CheckIfExists(k.x), k.found) << k.what;
  // Takes c from the back; a stays until Clear.
  q.Dequeue();
  EXPECT_FALSE(q.CheckIfExists(c));
  q.Clear();
  EXPECT_FALSE(q.CheckIfExists(a));

  // With values that compare by content, an equal one counts.
  StackQueue<int> numbers(std::vector<int>{4, 5});
  EXPECT_TRUE(numbers.CheckIfExists(5));
  EXPECT_FALSE(numbers.CheckIfExists(6));
}

}  // namespace
}  // namespace KelvoNavigation
