/*
 * Checks FitShadow through the matrices and radius it returns, without drawing anything. Looking
 * turns an eye and Euler angles into a camera; the first test projects that camera's slice corners
 * through the fit, and the second uses Texel to compare where one fixed point lands under two
 * fits.
 */
#include "engine/render/shadow_fit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace engine {
namespace {

ShadowView Looking(Vector3 eye, Vector3 euler) {
  Quaternion q = Quaternion::Euler(euler);
  // Filled by position, so the order must follow ShadowView's fields.
  return {eye, q * Vector3::forward(), q * Vector3::right(), q * Vector3::up(), 60.0f, 540.0f / 1170.0f, 0.3f};
}

// Where a world point lands in the map, in texels from its corner.
Vector3 Texel(const ShadowFit& fit, Vector3 p, int size) {
  Vector3 c = fit.viewProj.MultiplyPoint(p);
  // Clip -1 becomes 0 and +1 becomes `size`; z stays in clip units.
  return {(c.x * 0.5f + 0.5f) * size, (c.y * 0.5f + 0.5f) * size, c.z};
}

TEST(ShadowFitTest, TheMapHoldsTheViewOutToTheShadowDistanceWhicheverWayTheCameraLooks) {
  const Vector3 sun = (Quaternion::Euler({50, -30, 0}) * Vector3::forward()).normalized();
  for (Vector3 euler : {Vector3{20, 0, 0}, Vector3{25, 90, 0}, Vector3{10, 215, 0}, Vector3{80, 0, 0}}) {
    ShadowView view = Looking({3, 12, -40}, euler);
    ShadowFit fit = FitShadow(view, 60, sun, 1024);
    // Half of the 60 degrees set in Looking.
    const float t = std::tan(30.0f * kDeg2Rad);
    for (float d : {0.3f, 20.0f, 60.0f})
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f}) {
          Vector3 p = view.eye + view.forward * d + view.right * (sx * d * t * view.aspect) + view.up * (sy * d * t);
          Vector3 c = fit.viewProj.MultiplyPoint(p);
          EXPECT_LT(std::fabs(c.x), 1.0f) << "corner at " << d << " m, view " << euler.y;
          EXPECT_LT(std::fabs(c.y), 1.0f) << "corner at " << d << " m, view " << euler.y;
          EXPECT_GT(c.z, -1.0f);
          EXPECT_LT(c.z, 1.0f);
          EXPECT_TRUE(fit.Holds(p, 0));
        }
    // A caster between the sun and the view is kept, one beyond the view is not.
    Vector3 middle = view.eye + view.forward * 30;
    // The radius here is 50 m, so the box reaches 50 + 120 = 170 m towards the sun and 100 m is
    // inside.
    EXPECT_TRUE(fit.Holds(middle - sun * 100, 1));
    EXPECT_FALSE(fit.Holds(middle + sun * 200, 1));
    EXPECT_FALSE(fit.Holds(middle + view.right * 400, 1));
  }
}

TEST(ShadowFitTest, AMovingCameraMovesTheMapInWholeTexelsAndKeepsItsSize) {
  const Vector3 sun = (Quaternion::Euler({50, -30, 0}) * Vector3::forward()).normalized();
  const int size = 512;
  const Vector3 ground{2, 0, 30};
  ShadowFit first = FitShadow(Looking({0, 10, 0}, {25, 0, 0}), 60, sun, size);
  Vector3 a = Texel(first, ground, size);
  for (float step : {0.013f, 0.07f, 0.31f, 1.7f}) {
    // The light stays the same because the texel grid lies along its axes; another direction would
    // make the two results incomparable.
    ShadowFit moved = FitShadow(Looking({step, 10, step * 2}, {25, 10, 0}), 60, sun, size);
    EXPECT_EQ(moved.radius, first.radius) << "turned and moved by " << step;
    Vector3 b = Texel(moved, ground, size);
    // A texel is 2 * 50 / 512, about 0.195 m, so the smallest step may shift the map by no texel
    // at all; the tolerance absorbs float rounding.
    EXPECT_NEAR(b.x - a.x, std::round(b.x - a.x), 2e-3f) << "moved by " << step;
    EXPECT_NEAR(b.y - a.y, std::round(b.y - a.y), 2e-3f) << "moved by " << step;
  }
}

}  // namespace
}  // namespace engine
