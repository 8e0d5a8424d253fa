#pragma once
// Per-world look and pacing of the frame: fog, sky, ambient light, and the frame-rate settings
// that the application's main loop reads (target frame rate and vertical-sync divisor).

#include <memory>

#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/render/material.h"

namespace engine {

enum class FogMode {
  Linear,              // no fog before fogStartDistance, full fog from fogEndDistance
  Exponential,         // visibility exp(-density * d)
  ExponentialSquared,  // visibility exp(-(density * d)^2)
};

// How shadows are drawn: a shadow map fitted to the camera's view, soft discs under the smaller
// casters (cheap, for slow devices), or none.
enum class ShadowMode { Off, Blobs, Map };

class RenderSettings : public WorldService {
 public:
  explicit RenderSettings(World&) {}

  bool fog = false;
  Color fogColor{0.5f, 0.5f, 0.5f, 1.0f};
  FogMode fogMode = FogMode::Linear;
  float fogStartDistance = 0.0f;   // metres from the camera
  float fogEndDistance = 300.0f;   // metres from the camera
  float fogDensity = 0.01f;        // per metre, for the exponential modes
  Color ambientLight{0.4f, 0.4f, 0.4f, 1.0f};  // added to the light on lit materials, from the sky
  // Ambient light bounced up from the ground, on surfaces facing down; in between the two mix.
  Color ambientGroundLight{0.4f, 0.4f, 0.4f, 1.0f};
  // The fog takes the sky's horizon colour, so far ground fades into the sky behind it.
  bool fogFromSky = false;
  // The sky drawn behind the scene (see Material::Sky); none clears to the camera's background.
  std::shared_ptr<Material> skybox;

  // Shadows (the quality level chooses them; see ApplyRenderQuality).
  ShadowMode shadows = ShadowMode::Map;
  int shadowMapSize = 1024;      // texels on a side of the shadow map
  float shadowDistance = 50.0f;  // metres from the camera that shadows reach
  // Objects smaller than kSmallObjectRadius are not drawn farther than this from the camera.
  float detailDistance = 200.0f;  // metres
  static constexpr float kSmallObjectRadius = 1.5f;  // metres, bounding sphere

  // Frames per second the main loop aims for; -1 leaves it to the vertical sync or runs free.
  int targetFrameRate = -1;
  // Show a frame every n-th display refresh; 0 turns vertical sync off (targetFrameRate rules).
  int vSyncCount = 1;

  // The world's look beyond plain colours; each can be switched off to measure what it costs.
  bool terrain = true;        // the ground shaped around each road (Terrain) is drawn
  bool surfaceDetail = true;  // lit surfaces get the procedural detail of their Material::surface

  // How much of a surface `distance` metres away is still seen through the fog: 1 clear, 0 all fog.
  float FogVisibility(float distance) const;
  // Seconds the main loop should leave between frames on a display of `refreshHz`; 0 = no wait.
  double FrameInterval(double refreshHz) const;
};

// Sets what a quality level (1 lowest .. 10 highest, clamped) of the live quality tuning draws:
// the shadow map's size, blob shadows instead at the lowest levels, and the detail distance.
void ApplyRenderQuality(RenderSettings& settings, int level);

}  // namespace engine
