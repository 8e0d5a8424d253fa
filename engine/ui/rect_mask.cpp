/*
 * Works out which part of the screen a graphic may show in. ClipFor walks up from the graphic's
 * parent and narrows the clip by the bounds of each active mask. It stops at the root or at a
 * canvas that sorts on its own.
 */
#include "engine/ui/rect_mask.h"

#include <algorithm>

#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"

namespace engine {

void RectMask::Awake() {
  if (!GetComponent<RectTransform>()) gameObject().AddComponent<RectTransform>();
}

Rect RectMask::screenRect() const {
  const RectTransform* r = GetComponent<RectTransform>();
  if (!r) return {};
  Vector3 c[4];
  r->GetWorldCorners(c);
  float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
  for (const Vector3& p : c) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {
Rect Intersect(const Rect& a, const Rect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that do not meet get size 0, not a negative one.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}
}  // namespace

ScreenClip ClipFor(const Graphic& graphic) {
  ScreenClip clip;
  if (!graphic.maskable) return clip;
  auto startsAfresh = [](const GameObject& o) {
    const Canvas* c = o.GetComponent<Canvas>();
    return c && c->enabled() && (c->overrideSorting || c->isRootCanvas());
  };
  if (startsAfresh(graphic.gameObject())) return clip;
  for (Transform* t = graphic.transform().parent(); t; t = t->parent()) {
    GameObject& o = t->gameObject();
    if (RectMask* m = o.GetComponent<RectMask>(); m && m->isActiveAndEnabled()) {
      Rect r = m->screenRect();
      // The first mask is taken whole, since overlapping it with the default zero rectangle would
      // leave nothing.
      clip.rect = clip.clipped ? Intersect(clip.rect, r) : r;
      clip.clipped = true;
    }
    // Tested after the mask, so a mask on the canvas object itself still clips.
    if (startsAfresh(o)) break;
  }
  return clip;
}

}  // namespace engine
