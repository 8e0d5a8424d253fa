#pragma once
// Easing curves: map a linear fraction of a tween's time to the fraction of its change applied.

#include <cstdint>

namespace engine {

enum class Ease : std::uint8_t {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InExpo, OutExpo, InOutExpo,
  InBack, OutBack, InOutBack,
};

// The overshoot of the back curves unless a tween sets another (about 10 % past the end).
inline constexpr float kDefaultOvershoot = 1.70158f;
// The ease of a tween that does not choose one.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Eased fraction for time fraction t (clamped to [0, 1]); 0 maps to 0 and 1 to 1 for every curve,
// back curves leave [0, 1] in between by an amount set by `overshoot`.
float EaseValue(Ease ease, float t, float overshoot = kDefaultOvershoot);

}  // namespace engine
