/*
 * Computes UI rectangles from their parents and keeps the anchored position in step with the
 * Transform's local position. Sizes are derived on demand: rect() asks the parent's rect(), and so
 * on up to an object without a parent rectangle. Setters that affect the anchor reference absorb
 * an outside move first, then change the field, then write the pose, because absorbing has to
 * measure against the old anchors and pivot.
 */
#include "engine/ui/rect_transform.h"

#include "engine/ui/screen.h"

namespace engine {

void Screen::SetSize(int width, int height) {
  if (width <= 0 || height <= 0 || (width == width_ && height == height_)) return;
  width_ = width;
  height_ = height;
  // Raised after both fields are stored, so a listener that reads the screen sees the new size.
  onResized.Raise(width, height);
}

namespace {
RectTransform* ParentRect(const RectTransform& r) {
  Transform* p = r.transform().parent();
  return p ? p->gameObject().GetComponent<RectTransform>() : nullptr;
}
}  // namespace

Vector2 RectTransform::parentSize() const {
  RectTransform* p = ParentRect(*this);
  if (!p) return {};
  Rect r = p->rect();
  return {r.width, r.height};
}

Rect RectTransform::rect() const {
  Vector2 ps = parentSize();
  // Under a 540 wide parent, anchors 0 to 1 with a size delta of 0 give a width of 540; equal
  // anchors give just the size delta.
  float w = ps.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
  float h = ps.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
  return {-w * pivot_.x, -h * pivot_.y, w, h};
}

Vector2 RectTransform::AnchorReference() const {
  RectTransform* p = ParentRect(*this);
  if (!p) return {};
  Rect pr = p->rect();
  Vector2 lo{pr.x + pr.width * anchorMin_.x, pr.y + pr.height * anchorMin_.y};
  Vector2 hi{pr.x + pr.width * anchorMax_.x, pr.y + pr.height * anchorMax_.y};
  return {lo.x + (hi.x - lo.x) * pivot_.x, lo.y + (hi.y - lo.y) * pivot_.y};
}

void RectTransform::AbsorbOutsideMove() const {
  Vector3 local = transform().localPosition();
  // If the position is still the one last written, the stored anchored position stands, even when
  // the parent has been resized since.
  if (hasWritten_ && local == written_) return;
  Vector2 ref = AnchorReference();
  anchoredPosition_ = {local.x - ref.x, local.y - ref.y};
  written_ = local;
  hasWritten_ = true;
}

void RectTransform::WriteLocalPosition() {
  Vector2 ref = AnchorReference();
  Vector3 local = transform().localPosition();
  local.x = ref.x + anchoredPosition_.x;
  local.y = ref.y + anchoredPosition_.y;
  transform().SetLocalPosition(local);
  // Remembered so that the next absorb does not take this write for an outside move.
  written_ = local;
  hasWritten_ = true;
}

Vector2 RectTransform::anchoredPosition() const {
  AbsorbOutsideMove();
  return anchoredPosition_;
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
  AbsorbOutsideMove();
  anchoredPosition_ = v;
  WriteLocalPosition();
}

// Layout inputs change the anchor reference, so the pose is rewritten keeping the anchored position.
void RectTransform::SetAnchorMin(Vector2 v) {
  AbsorbOutsideMove();
  anchorMin_ = v;
  WriteLocalPosition();
}
void RectTransform::SetAnchorMax(Vector2 v) {
  AbsorbOutsideMove();
  anchorMax_ = v;
  WriteLocalPosition();
}
void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
  AbsorbOutsideMove();
  anchorMin_ = min;
  anchorMax_ = max;
  WriteLocalPosition();
}
void RectTransform::SetPivot(Vector2 v) {
  AbsorbOutsideMove();
  pivot_ = v;
  WriteLocalPosition();
}
// The pose needs no rewrite, as the anchor reference depends on the parent's rectangle, the
// anchors and the pivot but not on this size.
void RectTransform::SetSizeDelta(Vector2 v) { sizeDelta_ = v; }

void RectTransform::SetSize(Vector2 size) {
  Vector2 ps = parentSize();
  // With a 540 wide parent and anchors 0 to 1, a wanted width of 500 stores 500 - 540 = -40.
  sizeDelta_ = {size.x - ps.x * (anchorMax_.x - anchorMin_.x), size.y - ps.y * (anchorMax_.y - anchorMin_.y)};
}

void RectTransform::SyncLayout() {
  AbsorbOutsideMove();
  WriteLocalPosition();
}

void RectTransform::GetWorldCorners(Vector3 out[4]) const {
  Rect r = rect();
  const Transform& t = transform();
  out[0] = t.TransformPoint({r.x, r.y, 0});
  out[1] = t.TransformPoint({r.x, r.y + r.height, 0});
  out[2] = t.TransformPoint({r.x + r.width, r.y + r.height, 0});
  out[3] = t.TransformPoint({r.x + r.width, r.y, 0});
}

bool RectTransform::ContainsScreenPoint(Vector2 screen) const {
  Vector3 s = transform().lossyScale();
  if (std::fabs(s.x) < 1e-6f || std::fabs(s.y) < 1e-6f) return false;  // shrunk to nothing
  Vector3 local = transform().InverseTransformPoint({screen.x, screen.y, 0});
  return rect().Contains({local.x, local.y});
}

}  // namespace engine
