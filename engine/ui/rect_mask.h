#pragma once
// A rectangle mask: the graphics below its object show only inside its rectangle, and the
// pointer hits them only there. The mask's own graphics are not clipped. The clip is the
// rectangle's screen-aligned bounds (a turned mask clips to its bounding box); masks inside masks
// clip to their overlap. A canvas that sorts on its own starts afresh: masks above it do not
// reach into it. A graphic with maskable off ignores every mask.

#include "engine/core/game_object.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class Graphic;

class RectMask : public Component {
 public:
  // The mask's rectangle on screen (pixels, y up): the bounds of its four corners.
  Rect screenRect() const;

 protected:
  void Awake() override;
};

// What the masks above a graphic leave of the screen.
struct ScreenClip {
  bool clipped = false;  // false: no mask applies, the graphic shows everywhere
  Rect rect;             // screen pixels, y up; width or height 0 when nothing is left
  bool Contains(Vector2 p) const { return !clipped || rect.Contains(p); }
  bool empty() const { return clipped && (rect.width <= 0 || rect.height <= 0); }
};

// The clip of a graphic from the active, enabled masks on its parents.
ScreenClip ClipFor(const Graphic& graphic);

}  // namespace engine
