#include "engine/ui/button.h"

namespace engine {

Graphic* Button::targetGraphic() const {
  if (Graphic* g = target_.get()) return g;
  return GetComponent<Graphic>();
}

void Button::SetInteractable(bool on) {
  interactable_ = on;
  if (!on) pressed_ = false;
  ApplyTint();
}

void Button::ApplyTint() {
  if (Graphic* g = targetGraphic()) g->tint = !interactable_ ? disabledTint : pressed_ ? pressedTint : normalTint;
}

void Button::OnPointerDown(PointerEventData&) {
  if (!interactable_) return;
  pressed_ = true;
  ApplyTint();
}

void Button::OnPointerUp(PointerEventData&) {
  pressed_ = false;
  ApplyTint();
}

void Button::OnPointerClick(PointerEventData&) {
  if (!interactable_ || !isActiveAndEnabled()) return;
  onClick.Raise();
}

void Button::OnPointerEnter(PointerEventData&) {}
void Button::OnPointerExit(PointerEventData&) {}

}  // namespace engine
