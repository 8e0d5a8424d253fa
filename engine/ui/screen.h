#pragma once
// The size of the drawable screen in pixels and its DPI, kept per world; the platform layer
// updates it when the window changes.

#include "engine/core/event.h"
#include "engine/core/world.h"

namespace engine {

class Screen : public WorldService {
 public:
  explicit Screen(World&) {}
  int width() const { return width_; }
  int height() const { return height_; }
  float dpi() const { return dpi_; }
  // Sets the size in pixels; raises onResized when it changes.
  void SetSize(int width, int height);
  void SetDpi(float dpi) { dpi_ = dpi; }
  Event<int, int> onResized;

 private:
  int width_ = 540;
  int height_ = 1170;
  float dpi_ = 96.0f;
};

}  // namespace engine
