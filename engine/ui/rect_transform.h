#pragma once
// Rectangle layout of a UI element inside its parent's rectangle.
//
// Anchors (fractions of the parent rectangle), a pivot (fraction of this rectangle), the size
// delta and the anchored position (the pivot's offset from the anchor reference point) define
// the rectangle. The object's Transform stays the truth for its pose: the anchored position is
// written into the local position, and a local position changed by someone else (a tween, a
// re-parent) is read back into the anchored position. Canvas space is y-up, in canvas units; a
// root canvas maps it onto screen pixels, so world positions of UI objects are screen pixels.

#include "engine/core/game_object.h"
#include "engine/core/math.h"

namespace engine {

// A rectangle in some local space: the lower-left corner and the size.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height; }
};

class RectTransform : public Component {
 public:
  Vector2 anchorMin() const { return anchorMin_; }
  Vector2 anchorMax() const { return anchorMax_; }
  Vector2 pivot() const { return pivot_; }
  Vector2 sizeDelta() const { return sizeDelta_; }
  // The pivot's offset from the anchor reference point, in parent units.
  Vector2 anchoredPosition() const;
  void SetAnchorMin(Vector2 v);
  void SetAnchorMax(Vector2 v);
  void SetAnchors(Vector2 min, Vector2 max);
  void SetPivot(Vector2 v);
  void SetSizeDelta(Vector2 v);
  void SetAnchoredPosition(Vector2 v);
  // Sets sizeDelta so that the rectangle has this size (canvas units) with the current anchors.
  void SetSize(Vector2 size);

  // This rectangle in its own local space (origin at the pivot).
  Rect rect() const;
  // The parent's rectangle size, or zero when there is no parent rectangle.
  Vector2 parentSize() const;
  // The four corners in world space (screen pixels under a root canvas): lower-left, upper-left,
  // upper-right, lower-right.
  void GetWorldCorners(Vector3 out[4]) const;
  // True when a screen point (pixels, y up) lies inside the rectangle, rotation and scale included.
  bool ContainsScreenPoint(Vector2 screen) const;

  // Writes the anchored position into the local position (and reads back outside changes first).
  void SyncLayout();

 private:
  Vector2 AnchorReference() const;
  void WriteLocalPosition();
  void AbsorbOutsideMove() const;

  Vector2 anchorMin_{0.5f, 0.5f};
  Vector2 anchorMax_{0.5f, 0.5f};
  Vector2 pivot_{0.5f, 0.5f};
  Vector2 sizeDelta_{100.0f, 100.0f};
  mutable Vector2 anchoredPosition_{};
  mutable Vector3 written_{};  // the local position this component last wrote
  mutable bool hasWritten_ = false;
};

}  // namespace engine
