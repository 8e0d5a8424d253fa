/*
 * Turns the fog and pacing fields into a visibility fraction and a frame interval in seconds.
 */
#include "engine/render/render_settings.h"

#include <cmath>

namespace engine {

float RenderSettings::FogVisibility(float distance) const {
  if (!fog) return 1.0f;
  switch (fogMode) {
    case FogMode::Linear: {
      float span = fogEndDistance - fogStartDistance;
      // An empty span would divide by zero, so fog becomes a hard step at the start distance.
      if (span <= 0.0f) return distance < fogStartDistance ? 1.0f : 0.0f;
      return mathf::Clamp01((fogEndDistance - distance) / span);
    }
    case FogMode::Exponential:
      return mathf::Clamp01(std::exp(-fogDensity * distance));
    case FogMode::ExponentialSquared: {
      float x = fogDensity * distance;
      return mathf::Clamp01(std::exp(-x * x));
    }
  }
  return 1.0f;
}

double RenderSettings::FrameInterval(double refreshHz) const {
  // An unknown refresh rate (0) falls through to the target rate.
  if (vSyncCount > 0 && refreshHz > 0) return static_cast<double>(vSyncCount) / refreshHz;
  if (targetFrameRate > 0) return 1.0 / static_cast<double>(targetFrameRate);
  return 0.0;
}

}  // namespace engine
