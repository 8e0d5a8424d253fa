#pragma once
// Where the sun's shadow map looks: an orthographic view along the light that holds the part of
// the camera's view within the shadow distance. The box is a sphere around that slice of the
// view, so its size never changes as the camera turns, and its centre moves in whole texels, so
// shadow edges stand still while the camera moves instead of crawling.

#include "engine/core/math.h"

namespace engine {

// The camera as the shadow map sees it.
struct ShadowView {
  Vector3 eye, forward{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};  // world; unit axes
  float fieldOfView = 60.0f;  // vertical, degrees
  float aspect = 1.0f;        // width / height
  float nearClip = 0.3f;      // metres
};

struct ShadowFit {
  Matrix4x4 view;       // world -> light space (x right, y up, z along the light)
  Matrix4x4 viewProj;   // world -> the map's clip space
  float radius = 0;     // metres: half the map's side
  float behind = 0;     // metres of casters kept between the sun and the slice
  // True when a sphere (world centre, radius in metres) may throw a shadow into the map.
  bool Holds(Vector3 center, float sphereRadius) const;
};

// Extra room towards the sun for casters that stand outside the view (hills, tall houses).
inline constexpr float kShadowCastersBehind = 120.0f;  // metres

// Fits the map (mapSize texels a side) to the camera's view out to `distance` metres for a light
// travelling along `lightDirection` (unit).
ShadowFit FitShadow(const ShadowView& camera, float distance, Vector3 lightDirection, int mapSize);

}  // namespace engine
