#pragma once
// Makes the engine's own component types available to content files.

#include <memory>

#include "engine/content/component_registry.h"
#include "engine/render/material.h"

namespace engine {

// Applies a scene's sky, ambient light and fog to the world's render settings when it wakes.
class SceneLook : public Component {
 public:
  // The sky material (shared: changing it changes the sky); without one, a gradient from
  // skyHorizon up to skyTop.
  std::shared_ptr<Material> skybox;
  Color skyTop{0.23f, 0.47f, 0.78f, 1.0f};
  Color skyHorizon{0.81f, 0.90f, 0.96f, 1.0f};
  Color ambient{0.4f, 0.4f, 0.4f, 1.0f};        // ambient light from the sky
  Color groundAmbient{0.0f, 0.0f, 0.0f, 0.0f};  // from the ground; alpha 0: the same as ambient
  bool fogFromSky = false;                      // the fog takes the sky's horizon colour
  bool fog = false;
  Color fogColor{0.81f, 0.90f, 0.96f, 1.0f};
  float fogStart = 50.0f;  // metres from the camera
  float fogEnd = 300.0f;

 protected:
  void Awake() override;
};

// The built-in shapes a MeshRenderer can be given in content files.
enum class MeshShape { None, Box, Cylinder, Plane, Quad, Sphere };

// UI: RectTransform, Canvas, RectMask, Image, Text, Button.
void RegisterUiComponents(ComponentRegistry& registry);
// Spline and SplineFollower.
void RegisterSplineComponents(ComponentRegistry& registry);
// Camera and VirtualCamera.
void RegisterCameraComponents(ComponentRegistry& registry);
// Rigidbody and BoxCollider.
void RegisterPhysicsComponents(ComponentRegistry& registry);
// MeshRenderer (built-in shapes), Light, ParticleSystem, TrailRenderer and SceneLook.
void RegisterRenderComponents(ComponentRegistry& registry);
// Road (ribbon and static boxes along a spline) and Terrain (the ground shaped along a road).
void RegisterRoadComponents(ComponentRegistry& registry);
// Everything above, and AudioSource.
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace engine
