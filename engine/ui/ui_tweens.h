#pragma once
// The short way to tween UI pieces, beside Tweens(object) of engine/tween/tweens.h:
//
//   Tweens(*panelRect).AnchorPosY(0, 0.3f).SetEase(Ease::OutCubic);
//   Tweens(*dimImage).Fade(0.6f, 0.2f).SetUpdate(true);
//
// The rectangle or graphic is the tween's target: destroying it ends the tween quietly, and Kill()
// on the same front ends its tweens. The object's transform tweens stay on Tweens(gameObject()).

#include "engine/tween/tweens.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace engine {

class RectTweenFront : public TweenFront {
 public:
  explicit RectTweenFront(RectTransform& rect) : TweenFront(rect.gameObject()), rect_(rect) {}
  // The anchored position, canvas units; seconds.
  Tween AnchorPos(Vector2 end, float duration) {
    RectTransform* r = &rect_;
    return manager().ToVector2(
        Handle<Object>(r), [r] { return r->anchoredPosition(); }, [r](Vector2 v) { r->SetAnchoredPosition(v); }, end,
        duration);
  }
  // One axis of the anchored position; the other stays free.
  Tween AnchorPosX(float end, float duration) { return AnchorAxis(0, end, duration); }
  Tween AnchorPosY(float end, float duration) { return AnchorAxis(1, end, duration); }
  // Kills the rectangle's own tweens (not its object's); returns how many.
  int Kill(bool complete = false) { return manager().KillTweensOf(static_cast<const Object*>(&rect_), complete); }

 private:
  Tween AnchorAxis(int axis, float end, float duration) {
    RectTransform* r = &rect_;
    return manager().ToVector2Axis(
        Handle<Object>(r), [r] { return r->anchoredPosition(); }, [r](Vector2 v) { r->SetAnchoredPosition(v); }, axis,
        end, duration);
  }
  RectTransform& rect_;
};

class GraphicTweenFront : public TweenFront {
 public:
  explicit GraphicTweenFront(Graphic& graphic) : TweenFront(graphic.gameObject()), graphic_(graphic) {}
  // The whole colour.
  Tween Color(engine::Color end, float duration) {
    Graphic* g = &graphic_;
    return manager().ToColor(
        Handle<Object>(g), [g] { return g->color; }, [g](engine::Color c) { g->color = c; }, end, duration);
  }
  // Only the alpha (0..1); red, green and blue stay free.
  Tween Fade(float endAlpha, float duration) {
    Graphic* g = &graphic_;
    return manager().ToAlpha(
        Handle<Object>(g), [g] { return g->color; }, [g](engine::Color c) { g->color = c; }, endAlpha, duration);
  }
  // Kills the graphic's own tweens (not its object's); returns how many.
  int Kill(bool complete = false) { return manager().KillTweensOf(static_cast<const Object*>(&graphic_), complete); }

 private:
  Graphic& graphic_;
};

inline RectTweenFront Tweens(RectTransform& rect) { return RectTweenFront(rect); }
inline GraphicTweenFront Tweens(Graphic& graphic) { return GraphicTweenFront(graphic); }

}  // namespace engine
