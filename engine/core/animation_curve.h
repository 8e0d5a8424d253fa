#pragma once
// A designer-drawn curve: keyframes joined by cubic Hermite segments. Each key has a time, a value
// and the slopes (value per unit of time) on its two sides; outside the keys the curve holds the
// first or the last value.

#include <vector>

namespace engine {

struct Keyframe {
  float time = 0.0f;
  float value = 0.0f;
  float inTangent = 0.0f;   // slope arriving at the key from the left
  float outTangent = 0.0f;  // slope leaving the key to the right
  bool operator==(const Keyframe&) const = default;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  // Keys in any order; they are kept sorted by time (keys with the same time keep their order).
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // A straight line from (t0, v0) to (t1, v1), flat outside.
  static AnimationCurve Linear(float t0, float v0, float t1, float v1);

  // The value at time t; the first key's value before it, the last key's after it, 0 with no keys.
  float Evaluate(float t) const;
  const std::vector<Keyframe>& keys() const { return keys_; }
  bool empty() const { return keys_.empty(); }

  bool operator==(const AnimationCurve&) const = default;

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace engine
