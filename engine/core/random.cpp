/*
 * Draws every random number from one shared Mersenne Twister, so each call advances the sequence
 * that later calls see.
 */
#include "engine/core/random.h"

namespace engine {

std::mt19937& Random::generator() {
  static std::mt19937 gen(5489u);
  return gen;
}

void Random::InitState(std::uint32_t seed) { generator().seed(seed); }

int Random::Range(int min, int max) {
  // An empty range returns before drawing, so it leaves the sequence where it was.
  if (max <= min) return min;
  std::uniform_int_distribution<int> d(min, max - 1);
  return d(generator());
}

float Random::value() {
  // Dividing by the largest output makes both 0 and 1 reachable.
  return static_cast<float>(static_cast<double>(generator()()) / static_cast<double>(std::mt19937::max()));
}

float Random::Range(float min, float max) { return min + (max - min) * value(); }

Vector3 Random::insideUnitSphere() {
  // Rejection keeps points uniform: about 52% of the cube's points fall inside the sphere.
  for (;;) {
    Vector3 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (p.sqrMagnitude() <= 1.0f) return p;
  }
}

Vector2 Random::insideUnitCircle() {
  for (;;) {
    Vector2 p{Range(-1.0f, 1.0f), Range(-1.0f, 1.0f)};
    if (p.x * p.x + p.y * p.y <= 1.0f) return p;
  }
}

}  // namespace engine
