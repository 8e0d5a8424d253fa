/*
 * Pins the easing curves to known values, then checks the rules they share: start at 0, end at 1,
 * and hold those ends for times outside [0, 1]. The last test varies the overshoot argument.
 */
#include "engine/tween/ease.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

class EaseTest : public ::testing::Test {};

struct Spot {
  Ease ease;
  float t;
  float expected;
};

TEST_F(EaseTest, SpotValuesOfEveryCurve) {
  // Curves whose halves use separate formulas are sampled at 0.25 and 0.75, so both branches run.
  const Spot spots[] = {
      {Ease::Linear, 0.25f, 0.25f},       {Ease::InSine, 0.5f, 0.2928932f},    {Ease::OutSine, 0.5f, 0.7071068f},
      {Ease::InOutSine, 0.25f, 0.1464466f}, {Ease::InQuad, 0.5f, 0.25f},        {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InOutQuad, 0.25f, 0.125f},   {Ease::InOutQuad, 0.75f, 0.875f},    {Ease::InCubic, 0.5f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},     {Ease::InOutCubic, 0.25f, 0.0625f},  {Ease::InOutCubic, 0.75f, 0.9375f},
      {Ease::InExpo, 0.5f, 0.03125f},     {Ease::OutExpo, 0.5f, 0.96875f},     {Ease::InOutExpo, 0.25f, 0.015625f},
      {Ease::InOutExpo, 0.75f, 0.984375f}, {Ease::InBack, 0.5f, -0.0876975f},  {Ease::OutBack, 0.5f, 1.0876975f},
      {Ease::InOutBack, 0.25f, -0.0996818f}, {Ease::InOutBack, 0.75f, 1.0996818f},
  };
  for (const Spot& s : spots) {
    SCOPED_TRACE(static_cast<int>(s.ease));
    EXPECT_NEAR(EaseValue(s.ease, s.t), s.expected, 1e-5f);
  }
}

TEST_F(EaseTest, EveryCurveStartsAtZeroEndsAtOneAndClampsTime) {
  // Relies on the enumerators being consecutive with InOutBack last; a curve added after it is
  // skipped until this bound moves.
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBack); ++e) {
    SCOPED_TRACE(e);
    const Ease ease = static_cast<Ease>(e);
    EXPECT_FLOAT_EQ(EaseValue(ease, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(EaseValue(ease, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(EaseValue(ease, -0.5f), 0.0f);
    EXPECT_FLOAT_EQ(EaseValue(ease, 1.5f), 1.0f);
  }
}

TEST_F(EaseTest, BackOvershootFollowsTheSetting) {
  EXPECT_GT(EaseValue(Ease::OutBack, 0.7f, 3.0f), EaseValue(Ease::OutBack, 0.7f));
  // Without overshoot the formula reduces to 1 + (t - 1)^3, which is OutCubic: 0.973 at t = 0.7.
  EXPECT_NEAR(EaseValue(Ease::OutBack, 0.7f, 0.0f), EaseValue(Ease::OutCubic, 0.7f), 1e-6f);
}

}  // namespace
}  // namespace engine
