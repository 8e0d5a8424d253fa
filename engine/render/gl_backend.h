#pragma once
// OpenGL 3.3 core backend (through libepoxy). It draws into whatever GL context is current when
// it is made and used: the platform's window or its offscreen surface.

#include <memory>
#include <string>

#include "engine/render/render_backend.h"

namespace engine {

// Makes the backend for the current context; nullptr and `error` when there is no usable
// OpenGL 3.3 context or a shader does not build.
std::unique_ptr<RenderBackend> CreateGlRenderBackend(std::string* error = nullptr);

}  // namespace engine
