/*
 * Checks bounds over many draws from a fixed seed, then that reseeding replays a sequence.
 */
#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace engine {
namespace {

TEST(RandomTest, RangesAndSeeds) {
  Random::InitState(42);
  std::set<int> ints;
  // Each starts at the opposite end, so the first draws replace them.
  float lo = 1, hi = 0;
  for (int i = 0; i < 20000; ++i) {
    int v = Random::Range(0, 3);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 3);  // max is excluded
    ints.insert(v);
    float f = Random::Range(2.0f, 4.0f);
    ASSERT_GE(f, 2.0f);
    ASSERT_LE(f, 4.0f);  // both ends included
    lo = std::min(lo, Random::value());
    hi = std::max(hi, Random::value());
    ASSERT_LE(Random::insideUnitSphere().sqrMagnitude(), 1.0f);
  }
  EXPECT_EQ(ints.size(), 3u);
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
  EXPECT_EQ(Random::Range(5, 5), 5);
  EXPECT_EQ(Random::Range(5, 2), 5);

  // Two runs are compared with each other, not with stored numbers, because
  // std::uniform_int_distribution may map the same generator output differently in each standard
  // library.
  auto draw = [] {
    std::vector<int> v;
    for (int i = 0; i < 8; ++i) v.push_back(Random::Range(0, 1000));
    return v;
  };
  Random::InitState(7);
  std::vector<int> a = draw();
  Random::InitState(7);
  EXPECT_EQ(draw(), a);  // the same seed repeats the same sequence
}

}  // namespace
}  // namespace engine
