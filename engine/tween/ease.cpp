/*
 * Turns a time fraction into an eased fraction with one closed formula per curve, keeping no
 * state. Time is clamped first, so the formulas only have to hold on [0, 1]; the result is not
 * clamped, which lets the back curves overshoot.
 */
#include "engine/tween/ease.h"

#include <cmath>

#include "engine/core/math.h"

namespace engine {

float EaseValue(Ease ease, float t, float overshoot) {
  t = mathf::Clamp01(t);
  const float s = overshoot;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * kPi * 0.5f);
    case Ease::OutSine: return std::sin(t * kPi * 0.5f);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1.0f) * 0.5f;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1.0f - (1.0f - t) * (1.0f - t);
    case Ease::InOutQuad: {
      if (t < 0.5f) return 2.0f * t * t;
      // u falls from 1 at the midpoint to 0 at the end, mirroring the first half: t = 0.75 gives u
      // = 0.5 and 1 - 0.125 = 0.875.
      float u = -2.0f * t + 2.0f;
      return 1.0f - u * u * 0.5f;
    }
    case Ease::InCubic: return t * t * t;
    case Ease::OutCubic: {
      float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    case Ease::InOutCubic: {
      if (t < 0.5f) return 4.0f * t * t * t;
      float u = -2.0f * t + 2.0f;
      return 1.0f - u * u * u * 0.5f;
    }
    // The exponential curves never quite reach their ends on their own, so the ends are pinned.
    case Ease::InExpo: return t <= 0.0f ? 0.0f : std::exp2(10.0f * t - 10.0f);
    case Ease::OutExpo: return t >= 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * t);
    case Ease::InOutExpo:
      if (t <= 0.0f) return 0.0f;
      if (t >= 1.0f) return 1.0f;
      return t < 0.5f ? std::exp2(20.0f * t - 10.0f) * 0.5f : (2.0f - std::exp2(-20.0f * t + 10.0f)) * 0.5f;
    // Below zero while t < s / (s + 1); with s = 1.70158, t = 0.5 gives about -0.0877. With s = 0
    // this is InCubic.
    case Ease::InBack: return (s + 1.0f) * t * t * t - s * t * t;
    case Ease::OutBack: {
      float u = t - 1.0f;
      return 1.0f + (s + 1.0f) * u * u * u + s * u * u;
    }
    case Ease::InOutBack: {
      // The in-out curve overshoots by the same visible amount as the one-sided ones.
      float k = s * 1.525f;
      if (t < 0.5f) {
        float u = 2.0f * t;
        return u * u * ((k + 1.0f) * u - k) * 0.5f;
      }
      float u = 2.0f * t - 2.0f;
      return (u * u * ((k + 1.0f) * u + k) + 2.0f) * 0.5f;
    }
  }
  // Reached only when `ease` holds no listed enumerator; the curve is then linear.
  return t;
}

}  // namespace engine
