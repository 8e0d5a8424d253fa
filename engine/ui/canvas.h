#pragma once
// A canvas: the root of a UI tree, drawn over the 3D scene in sorting order.
//
// A root canvas covers the screen. Its units are pixels divided by a scale factor taken from the
// reference resolution, blending between matching the width (0) and the height (1), so layouts
// authored for a 540 x 1170 portrait screen keep their proportions on other windows.

#include <vector>

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Graphic;

class Canvas : public Component {
 public:
  // Higher orders draw on top and receive the pointer first.
  int sortingOrder = 0;
  // A nested canvas with this set sorts on its own instead of inside its parent canvas.
  bool overrideSorting = false;
  Vector2 referenceResolution{540.0f, 1170.0f};
  float matchWidthOrHeight = 0.5f;

  // Screen pixels per canvas unit.
  float scaleFactor() const { return scaleFactor_; }
  // True when no canvas above it exists.
  bool isRootCanvas() const;
  // Lays this canvas over the screen and syncs every rectangle below it.
  void UpdateLayout(int screenWidth, int screenHeight);

 protected:
  void Awake() override;

 private:
  float scaleFactor_ = 1.0f;
};

// Every graphic of every active canvas in draw order: canvases by sorting order (stable), then
// depth first, parents before children, earlier siblings first. Hit testing walks it backwards.
std::vector<Graphic*> CollectGraphicsInDrawOrder(World& world);
// Lays out every active root canvas for the world's current screen size.
void UpdateCanvasLayouts(World& world);

}  // namespace engine
