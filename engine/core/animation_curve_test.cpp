/*
 * Checks curve evaluation against values worked by hand: first a table of points on and between
 * keys, then the held values outside them, including infinity, NaN, a single key and no keys.
 */
#include "engine/core/animation_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace engine {
namespace {

TEST(AnimationCurveTest, HermiteSegmentsMatchHandWorkedValues) {
  struct Case {
    const char* what;
    AnimationCurve curve;
    float t;
    float expected;
  };
  const AnimationCurve flat({{0, 0}, {1, 1}});  // zero tangents: an ease in and out
  // Linear(0, 2, 4, 10) has slope 8 / 4 = 2, so t = 1 gives 2 + 2 = 4. With three keys, t = 2 is
  // half way from 1 to 3, and zero tangents give the mean of 10 and 20.
  const Case cases[] = {
      {"ease: half way is the middle", flat, 0.5f, 0.5f},
      // h01(0.25) = -2/64 + 3/16
      {"ease: a quarter in", flat, 0.25f, 0.15625f},
      {"ease: at a key", flat, 1.0f, 1.0f},
      {"slope tangents give a straight line", AnimationCurve::Linear(0, 2, 4, 10), 1.0f, 4.0f},
      {"straight line, late", AnimationCurve::Linear(0, 2, 4, 10), 3.5f, 9.0f},
      // Equal values, leaving with slope 1: h10(0.5) = 0.125
      {"out tangent bends the segment", AnimationCurve({{0, 0, 0, 1}, {1, 0, 0, 0}}), 0.5f, 0.125f},
      // The same shape over two seconds: tangents are per second, so the bulge doubles.
      {"tangents scale with the segment's length", AnimationCurve({{0, 0, 0, 1}, {2, 0, 0, 0}}), 1.0f, 0.25f},
      // Arriving with slope 1: h11(0.5) * 1 = -0.125
      {"in tangent of the later key", AnimationCurve({{0, 0, 0, 0}, {1, 0, 1, 0}}), 0.5f, -0.125f},
      {"second segment of three keys", AnimationCurve({{0, 0}, {1, 10}, {3, 20}}), 2.0f, 15.0f},
      {"keys given out of order are sorted", AnimationCurve({{3, 20}, {0, 0}, {1, 10}}), 2.0f, 15.0f},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share one expectation.
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(c.curve.Evaluate(c.t), c.expected, 1e-5f);
  }
}

TEST(AnimationCurveTest, HoldsTheEndValuesOutsideItsKeys) {
  // The end slopes are not zero, so a curve that ran on along them instead of holding its value
  // would fail here.
  const AnimationCurve curve({{0.2f, 3, 5, 5}, {0.8f, 7, -5, -5}});
  EXPECT_FLOAT_EQ(curve.Evaluate(-100), 3);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.2f), 3);
  EXPECT_FLOAT_EQ(curve.Evaluate(0.8f), 7);
  EXPECT_FLOAT_EQ(curve.Evaluate(1e9f), 7);
  EXPECT_FLOAT_EQ(curve.Evaluate(std::numeric_limits<float>::infinity()), 7);
  EXPECT_FLOAT_EQ(curve.Evaluate(std::nanf("")), 3);

  // With one key, the first and last are the same, so no segment is searched.
  EXPECT_FLOAT_EQ(AnimationCurve({{1, 4}}).Evaluate(0), 4);
  EXPECT_FLOAT_EQ(AnimationCurve({{1, 4}}).Evaluate(9), 4);
  EXPECT_FLOAT_EQ(AnimationCurve().Evaluate(0.5f), 0);
}

}  // namespace
}  // namespace engine
