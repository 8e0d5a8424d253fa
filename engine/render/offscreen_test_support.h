#pragma once
// Drawing a test's world offscreen through OpenGL, for tests that check pixels. Where this machine
// cannot make an offscreen context the test is skipped, not failed.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/core/world.h"
#include "engine/platform/window.h"
#include "engine/render/gl_backend.h"
#include "engine/render/renderer.h"

namespace engine::testing {

namespace detail {
// The test macros return from the function they are in, so they sit in functions of their own.
inline void SkipWithoutGl(const std::string& why) { GTEST_SKIP() << "no offscreen OpenGL context here: " << why; }
inline void FailWithoutBackend(const std::string& why) { FAIL() << "no OpenGL render backend: " << why; }
}  // namespace detail

// Opens a width x height offscreen window into `platform`, attaches it to `world` and has the
// world's renderer draw through OpenGL (configured with `def` when given). False, with the test
// skipped (no context here, `platform` null) or failed (no backend), when the test cannot draw.
// Take the backend out of the renderer before `platform` goes: its GL objects need the context.
inline bool StartOffscreenGl(World& world, int width, int height, std::unique_ptr<Platform>& platform,
                             const std::optional<RendererDef>& def = std::nullopt) {
  PlatformDef pd;
  pd.mode = PlatformMode::Offscreen;
  pd.width = width;
  pd.height = height;
  std::string error;
  platform = Platform::Create(pd, error);
  if (!platform || !platform->hasGl()) {
    platform.reset();
    detail::SkipWithoutGl(error);
    return false;
  }
  platform->Attach(world);
  std::unique_ptr<RenderBackend> backend = CreateGlRenderBackend(&error);
  if (!backend) {
    detail::FailWithoutBackend(error);
    return false;
  }
  Renderer& renderer = world.GetService<Renderer>();
  if (def) renderer.Configure(*def);
  renderer.SetBackend(std::move(backend));
  return true;
}

// The world's frame as it stands, drawn once through OpenGL and read back into `frame`; the
// renderer is left drawing through no backend, so the frames a test waits through before its
// picture cost no pixels. False, with `error` set when given, if it could not draw.
inline bool DrawFrameThroughGl(Renderer& renderer, PixelImage& frame, std::string* error = nullptr) {
  std::unique_ptr<RenderBackend> gl = CreateGlRenderBackend(error);
  if (!gl) return false;
  renderer.SetBackend(std::move(gl));
  renderer.Render();
  const bool read = renderer.ReadPixels(frame);
  renderer.SetBackend(nullptr);
  if (!read && error) *error = "the frame could not be read back";
  return read;
}

}  // namespace engine::testing
