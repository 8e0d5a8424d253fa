#pragma once
// The scene's directional light: it shines along its object's forward axis. The first enabled
// light on an active object, in scene order, lights the scene; without one only ambient light
// (RenderSettings) shades lit materials.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

class Light : public Component {
 public:
  Color color = Color::white();
  float intensity = 1.0f;  // multiplies color
};

}  // namespace engine
