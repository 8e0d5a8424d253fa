/*
 * Pins down the conventions of the math types: which way a positive angle turns, the order in
 * which rotations combine, and the ranges and signs of the results. Many cases rotate a known
 * direction and compare the vector it lands on, which shows handedness and order directly. Others
 * check that an operation and its inverse cancel out. The tests share no state, so each can run
 * alone and in any order.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

namespace engine {
namespace {

TEST(MathTest, LeftHandedRotationChecks) {
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::forward(), Vector3::right());
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::forward(), Vector3::down());
  ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3::right(), Vector3::up());
}

TEST(MathTest, EulerAppliesZThenXThenY) {
  Quaternion q = Quaternion::Euler(30, 40, 50);
  Quaternion manual = Quaternion::AngleAxis(40, Vector3::up()) * Quaternion::AngleAxis(30, Vector3::right()) *
                      Quaternion::AngleAxis(50, Vector3::forward());
  // q and -q are the same rotation, so a dot product of -1 is as good a match as 1.
  EXPECT_NEAR(std::fabs(Quaternion::Dot(q, manual)), 1.0f, 1e-6f);
}

TEST(MathTest, PitchedDownCarrierHasPositiveX) {
  Quaternion q = Quaternion::Euler(20, 0, 0);
  // A quaternion holds the sine of half the angle, so a pitch of 20 degrees gives x = sin(10
  // degrees), about 0.174.
  EXPECT_NEAR(q.x, std::sin(10 * kDeg2Rad), 1e-6f);
  // The sign of x can be relied on only in the w >= 0 form; the negated quaternion turns the same
  // way with x below zero.
  EXPECT_GT(Quaternion::LookRotation(Vector3(0, -0.3f, 1)).x, 0.0f);
}

TEST(MathTest, DownhillCarrierReadsDownhillAtEveryHeading) {
  const float slope = 10 * kDeg2Rad;
  // For yaw h and a pitch of 10 degrees, x is cos(h / 2) * sin(5 degrees), still about 0.011 at h
  // = 165. At 180 both x and w would reach zero, so the loop stops short of it.
  for (int heading = -165; heading <= 165; heading += 15) {
    float h = static_cast<float>(heading) * kDeg2Rad;
    Vector3 down(std::sin(h) * std::cos(slope), -std::sin(slope), std::cos(h) * std::cos(slope));
    Quaternion look = Quaternion::LookRotation(down);
    EXPECT_GE(look.w, 0.0f) << heading;
    EXPECT_GT(look.x, 0.0f) << heading;
    ExpectNear(look * Vector3::forward(), down);
    Quaternion fromTo = Quaternion::FromToRotation(Vector3::forward(), down);
    EXPECT_GE(fromTo.w, 0.0f) << heading;
    ExpectNear(fromTo * Vector3::forward(), down);
  }
  // Straight back turns half a circle: still the w >= 0 form.
  EXPECT_GE(Quaternion::FromToRotation(Vector3::forward(), Vector3::back()).w, 0.0f);
  ExpectNear(Quaternion::FromToRotation(Vector3::forward(), Vector3::back()) * Vector3::forward(), Vector3::back());
}

TEST(MathTest, EulerRoundTripsIntoZeroTo360) {
  const Vector3 cases[] = {{0, 0, 0}, {10, 20, 30}, {-10, -20, -30}, {80, 200, 300}, {270, 45, 10}, {0, 359, 0}};
  for (Vector3 e : cases) {
    Vector3 back = Quaternion::Euler(e).eulerAngles();
    for (float v : {back.x, back.y, back.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
    // Different Euler triples can give one rotation, notably at x = 270, where y and z turn about
    // the same line, so rotations are compared instead of angles.
    EXPECT_LT(Quaternion::Angle(Quaternion::Euler(back), Quaternion::Euler(e)), 0.01f) << e.x << "," << e.y << "," << e.z;
  }
  ExpectNear(Quaternion::Euler(-10, -20, -30).eulerAngles(), {350, 340, 330}, 1e-3f);
}

TEST(MathTest, QuaternionProductAppliesRightOperandFirst) {
  Quaternion yaw = Quaternion::Euler(0, 90, 0), pitch = Quaternion::Euler(90, 0, 0);
  // Pitch first turns forward to down; yaw leaves down alone.
  ExpectNear((yaw * pitch) * Vector3::forward(), Vector3::down());
  // Yaw first turns forward to right; pitch leaves right alone.
  ExpectNear((pitch * yaw) * Vector3::forward(), Vector3::right());
  Quaternion q = Quaternion::Euler(10, 70, -20);
  ExpectNear((q.Inverse() * q) * Vector3(1, 2, 3), Vector3(1, 2, 3));
}

TEST(MathTest, LerpClampsAndQuaternionLerpNormalises) {
  EXPECT_FLOAT_EQ(mathf::Lerp(2, 4, 1.5f), 4);
  EXPECT_FLOAT_EQ(mathf::Lerp(2, 4, -1), 2);
  ExpectNear(Vector3::Lerp({0, 0, 0}, {2, 2, 2}, 0.5f), {1, 1, 1});
  Quaternion l = Quaternion::Lerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 0.5f);
  EXPECT_NEAR(std::sqrt(Quaternion::Dot(l, l)), 1.0f, 1e-6f);
  // Both ends weigh the same at t = 0.5, so the normalised lerp lands on the true middle;
  // elsewhere between the ends it drifts from the spherical result.
  EXPECT_NEAR(Quaternion::Angle(l, Quaternion::Euler(0, 45, 0)), 0.0f, 0.05f);
  EXPECT_EQ(Quaternion::Lerp(Quaternion::identity(), Quaternion::Euler(0, 90, 0), 7), Quaternion::Euler(0, 90, 0).normalized());
  // Across more than 180 degrees the short way round: 270 is -90, so halfway is -45.
  Quaternion across = Quaternion::Lerp(Quaternion::identity(), Quaternion::Euler(0, 270, 0), 0.5f);
  // The dot product with identity is cos(135 degrees), about -0.71; its negative sign marks the
  // long way round.
  EXPECT_LT(Quaternion::Angle(across, Quaternion::Euler(0, -45, 0)), 0.05f);
  // Vector lerp clamps t at both ends.
  ExpectNear(Vector3::Lerp({0, 0, 0}, {2, 4, 6}, 1.5f), {2, 4, 6});
  ExpectNear(Vector3::Lerp({0, 0, 0}, {2, 4, 6}, -0.5f), {0, 0, 0});
}

TEST(MathTest, ScalarHelpers) {
  struct Case { float v; int rounded; };
  for (Case c : {Case{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {3.5f, 4}, {-0.5f, 0}, {-1.5f, -2}, {2.4f, 2}, {2.6f, 3}})
    EXPECT_EQ(mathf::RoundToInt(c.v), c.rounded) << c.v;
  EXPECT_FLOAT_EQ(mathf::Repeat(370, 360), 10);
  EXPECT_FLOAT_EQ(mathf::Repeat(-10, 360), 350);
  EXPECT_FLOAT_EQ(mathf::Clamp(5.0f, 0.0f, 1.0f), 1);
  EXPECT_FLOAT_EQ(mathf::DeltaAngle(350, 10), 20);
  // The raw difference of 340 is above 180, so a full turn comes off: 340 - 360 = -20.
  EXPECT_FLOAT_EQ(mathf::DeltaAngle(10, 350), -20);
}

TEST(MathTest, MatrixMatchesTransformMath) {
  Quaternion r = Quaternion::Euler(10, 20, 30);
  Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, r, {2, 2, 2});
  Vector3 p{0.5f, -1, 2};
  // Scale applies first, then rotation, then translation; swapping any two would move the point
  // elsewhere.
  ExpectNear(m.MultiplyPoint(p), Vector3(1, 2, 3) + r * (p * 2));
  ExpectNear(m.InverseAffine().MultiplyPoint(m.MultiplyPoint(p)), p);
}

TEST(MathTest, ColorParsesHtml) {
  Color c;
  ASSERT_TRUE(Color::TryParseHtml("#FF8000", c));
  EXPECT_FLOAT_EQ(c.r, 1);
  EXPECT_NEAR(c.g, 128 / 255.0f, 1e-6f);
  EXPECT_FLOAT_EQ(c.a, 1);
  EXPECT_FALSE(Color::TryParseHtml("FF8000", c));
  EXPECT_FALSE(Color::TryParseHtml("#GG0000", c));
}

}  // namespace
}  // namespace engine
