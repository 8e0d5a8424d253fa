#pragma once
// One seedable random source for the whole game, so runs and tests can be repeated.

#include <cstdint>
#include <random>

#include "engine/core/math.h"

namespace engine {

class Random {
 public:
  // Restarts the sequence from `seed`.
  static void InitState(std::uint32_t seed);
  // Integer in [min, max) with max excluded; min when max <= min.
  static int Range(int min, int max);
  // Float in [min, max] with both ends included.
  static float Range(float min, float max);
  // Float in [0, 1].
  static float value();
  // Point inside (or on) the unit sphere.
  static Vector3 insideUnitSphere();
  // Point inside (or on) the unit circle.
  static Vector2 insideUnitCircle();
  // The underlying generator, for shuffles.
  static std::mt19937& generator();
};

}  // namespace engine
