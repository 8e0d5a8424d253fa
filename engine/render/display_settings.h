#pragma once
// What the display is asked to do, changeable while the game runs: the target frame rate, the
// vertical-sync count and the render resolution as a factor of the window size. The platform
// tells it the window's size and applies the sync count; the game loop paces frames by it; the
// renderer draws at the render size and scales the picture up to the window.
//
// Rules, as the frame loop applies them: with vSyncCount 0 frames are paced to targetFrameRate by
// sleeping; with vSyncCount n > 0 a frame waits for n vertical refreshes, and never runs faster
// than targetFrameRate either; where the display does not honour the sync (a virtual display,
// a driver that ignores it) the loop sleeps instead, so the rate holds on every display.

#include "engine/core/event.h"
#include "engine/core/world.h"

namespace engine {

struct DisplayDef {
  int targetFrameRate = 60;  // frames a second
  int vSyncCount = 1;        // vertical refreshes per frame; 0: no vertical sync
  float renderScale = 1.0f;  // render size / window size, both sides
};

class DisplaySettings : public WorldService {
 public:
  static constexpr int kMaxFrameRate = 1000;
  static constexpr int kMaxVSyncCount = 4;
  static constexpr float kMinRenderScale = 0.1f;

  explicit DisplaySettings(World& world, const DisplayDef& def = {});

  // Frames a second the loop aims at; values below 1 mean the default (60), above 1000 are cut.
  int targetFrameRate() const { return def_.targetFrameRate; }
  void SetTargetFrameRate(int framesPerSecond);
  // Vertical refreshes to wait per frame, 0 to 4 (0: vertical sync off).
  int vSyncCount() const { return def_.vSyncCount; }
  void SetVSyncCount(int count);
  // Render resolution as a factor of the window size, 0.1 to 1; the Screen takes the render size.
  float renderScale() const { return def_.renderScale; }
  void SetRenderScale(float factor);

  // Window drawable size in pixels (set by the platform layer).
  int windowWidth() const { return windowWidth_; }
  int windowHeight() const { return windowHeight_; }
  void SetWindowSize(int width, int height);
  // Size the frame is rendered at: the window size times renderScale, rounded, at least 1.
  int renderWidth() const;
  int renderHeight() const;

  // Raised after any setting or the window size changed.
  Event<> onChanged;

 private:
  void Apply();
  World& world_;
  DisplayDef def_;
  int windowWidth_ = 0, windowHeight_ = 0;
};

}  // namespace engine
