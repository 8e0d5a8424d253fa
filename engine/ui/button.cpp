/*
 * Turns pointer events into clicks and into a tint on the target graphic. The handlers set down_
 * and inside_, state() derives the state from those flags and interactable_, and ApplyTint either
 * sets the tint or starts a fade that Update advances. Code that changes one of the flags must
 * call ApplyTint afterwards, because Update only continues a fade already started.
 */
#include "engine/ui/button.h"

#include "engine/core/world.h"
#include "engine/core/world_local.h"

namespace engine {

namespace {
struct ButtonClicks {
  Event<Button&> any;
};
}  // namespace

EventSink<Button&> Button::AnyClicked(World& world) { return WorldLocal<ButtonClicks>::Of(world).any.Sink(); }

Graphic* Button::targetGraphic() const {
  if (Graphic* g = target_.get()) return g;
  return GetComponent<Graphic>();
}

void Button::SetTargetGraphic(Graphic* g) {
  target_ = g;
  ApplyTint(true);
}

void Button::SetInteractable(bool on) {
  if (interactable_ == on) return;
  interactable_ = on;
  // inside_ is kept, so a button made interactable again under a held pointer shows Highlighted,
  // not Pressed.
  if (!on) down_ = false;
  ApplyTint();
}

Button::State Button::state() const {
  if (!interactable_) return State::Disabled;
  if (down_ && inside_) return State::Pressed;
  if (inside_) return State::Highlighted;
  return State::Normal;
}

Color Button::TintFor(State s) const {
  switch (s) {
    case State::Highlighted: return highlightedTint;
    case State::Pressed: return pressedTint;
    case State::Disabled: return disabledTint;
    default: return normalTint;
  }
}

void Button::ApplyTint(bool instant) {
  Graphic* g = targetGraphic();
  if (!g) return;
  Color target = TintFor(state());
  // Without frames to run the fade (inactive, or not yet woken), the tint is set at once.
  if (instant || fadeDuration <= 0 || !isActiveAndEnabled()) {
    g->tint = target;
    fading_ = false;
    return;
  }
  // A fade already heading for this tint keeps its clock; restarting it on each repeated call
  // would delay its end.
  if (fading_ && fadeTo_ == target) return;
  // Starting from the tint now shown lets an interrupted fade change direction without a jump.
  fadeFrom_ = g->tint;
  fadeTo_ = target;
  fadeElapsed_ = 0;
  fading_ = fadeFrom_ != target;
}

void Button::Update() {
  if (!fading_) return;
  Graphic* g = targetGraphic();
  if (!g) {
    fading_ = false;
    return;
  }
  fadeElapsed_ += world().time().unscaledDeltaTime;
  float t = fadeElapsed_ / fadeDuration;
  g->tint = Color::Lerp(fadeFrom_, fadeTo_, t);
  if (t >= 1.0f) fading_ = false;
}

void Button::OnDisable() {
  // A hidden button forgets the pointer: shown again, it is not stuck pressed or highlighted.
  down_ = false;
  inside_ = false;
  ApplyTint(true);
}

void Button::OnPointerDown(PointerEventData&) {
  if (!interactable_) return;
  down_ = true;
  // Pressed needs both flags, so a press also counts as being over the button, even when no enter
  // event came first.
  inside_ = true;
  ApplyTint();
}

void Button::OnPointerUp(PointerEventData&) {
  down_ = false;
  ApplyTint();
}

void Button::OnPointerClick(PointerEventData&) {
  if (!interactable_ || !isActiveAndEnabled()) return;
  onClick.Raise();
  WorldLocal<ButtonClicks>::Of(world()).any.Raise(*this);
}

void Button::OnPointerEnter(PointerEventData&) {
  inside_ = true;
  ApplyTint();
}

void Button::OnPointerExit(PointerEventData&) {
  inside_ = false;
  ApplyTint();
}

}  // namespace engine
