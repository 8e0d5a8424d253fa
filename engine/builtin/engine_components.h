#pragma once
// Makes the engine's own component types available to content files.

#include "engine/content/component_registry.h"

namespace engine {

// UI: RectTransform, Canvas, Image, Text, Button.
void RegisterUiComponents(ComponentRegistry& registry);
// Spline and SplineFollower.
void RegisterSplineComponents(ComponentRegistry& registry);
// Camera and VirtualCamera.
void RegisterCameraComponents(ComponentRegistry& registry);
// Rigidbody and BoxCollider.
void RegisterPhysicsComponents(ComponentRegistry& registry);
// Everything above.
void RegisterEngineComponents(ComponentRegistry& registry);

}  // namespace engine
