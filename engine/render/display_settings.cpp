/*
 * Brings each requested setting into its range, stores it and raises onChanged; a new render scale
 * or window size first resizes the Screen, so listeners already find the new size there.
 */
#include "engine/render/display_settings.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/screen.h"

namespace engine {

DisplaySettings::DisplaySettings(World& world, const DisplayDef& def) : world_(world) {
  // Read before SetRenderScale below, whose Apply overwrites the Screen's size with the render
  // size.
  Screen& screen = world_.GetService<Screen>();
  windowWidth_ = screen.width();
  windowHeight_ = screen.height();
  SetTargetFrameRate(def.targetFrameRate);
  SetVSyncCount(def.vSyncCount);
  SetRenderScale(def.renderScale);
}

void DisplaySettings::SetTargetFrameRate(int framesPerSecond) {
  def_.targetFrameRate = framesPerSecond < 1 ? DisplayDef{}.targetFrameRate : std::min(framesPerSecond, kMaxFrameRate);
  onChanged.Raise();
}

void DisplaySettings::SetVSyncCount(int count) {
  def_.vSyncCount = std::clamp(count, 0, kMaxVSyncCount);
  onChanged.Raise();
}

void DisplaySettings::SetRenderScale(float factor) {
  // NaN fails every comparison, so clamping could not bring it into range; it and the infinities
  // become 1.
  def_.renderScale = std::isfinite(factor) ? std::clamp(factor, kMinRenderScale, 1.0f) : 1.0f;
  Apply();
}

void DisplaySettings::SetWindowSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  windowWidth_ = width;
  windowHeight_ = height;
  Apply();
}

int DisplaySettings::renderWidth() const {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(windowWidth_) * def_.renderScale)));
}

int DisplaySettings::renderHeight() const {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(windowHeight_) * def_.renderScale)));
}

void DisplaySettings::Apply() {
  // Until both window sides are known the Screen keeps its size, but listeners are still told.
  if (windowWidth_ > 0 && windowHeight_ > 0) world_.GetService<Screen>().SetSize(renderWidth(), renderHeight());
  onChanged.Raise();
}

}  // namespace engine
