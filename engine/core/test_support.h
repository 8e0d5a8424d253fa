#pragma once
// Assertions shared by the engine's tests.

#include <gtest/gtest.h>

#include "engine/core/math.h"

namespace engine {

// Expects every component of a to lie within tol of b's.
inline void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace engine
