/*
 * Works out how much shows through the fog, how long the main loop should leave between frames,
 * and what a quality level draws. The first two only read the settings, while the third overwrites
 * the shadow mode, map size, detail distance and surface detail in place.
 */
#include "engine/render/render_settings.h"

#include <algorithm>
#include <cmath>

namespace engine {

float RenderSettings::FogVisibility(float distance) const {
  if (!fog) return 1.0f;
  switch (fogMode) {
    case FogMode::Linear: {
      float span = fogEndDistance - fogStartDistance;
      // A zero or reversed span would divide by zero or flip the ramp, so the fog becomes a hard
      // edge at fogStartDistance.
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
  if (vSyncCount > 0 && refreshHz > 0) return static_cast<double>(vSyncCount) / refreshHz;
  if (targetFrameRate > 0) return 1.0 / static_cast<double>(targetFrameRate);
  return 0.0;
}

void ApplyRenderQuality(RenderSettings& settings, int level) {
  struct Step {
    int fromLevel;
    ShadowMode shadows;
    int mapSize;
    float detailDistance;
    bool surfaceDetail;
  };
  // Highest first; a level takes the first step it reaches.
  static constexpr Step kSteps[] = {
      {9, ShadowMode::Map, 1024, 200.0f, true},
      {6, ShadowMode::Map, 768, 160.0f, true},
      {4, ShadowMode::Map, 512, 120.0f, true},
      {1, ShadowMode::Blobs, 0, 90.0f, false},
  };
  // The clamp guarantees a match below, since the last step starts at 1.
  level = std::clamp(level, 1, 10);
  for (const Step& s : kSteps) {
    if (level < s.fromLevel) continue;
    settings.shadows = s.shadows;
    // The blob step has no map size, so the previous one stays for a later return to a map level.
    if (s.mapSize > 0) settings.shadowMapSize = s.mapSize;
    settings.detailDistance = s.detailDistance;
    settings.surfaceDetail = s.surfaceDetail;
    return;
  }
}

}  // namespace engine
