#pragma once
// A clickable UI element. The pointer handlers are virtual so a derived button can change them.

#include "engine/core/event.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

namespace engine {

class Button : public Component,
               public IPointerDownHandler,
               public IPointerUpHandler,
               public IPointerClickHandler,
               public IPointerEnterHandler,
               public IPointerExitHandler {
 public:
  // Raised on a click while interactable. Listeners can be added and removed.
  Event<> onClick;

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on);
  // The graphic tinted by the button's state; the one on the same object unless set.
  Graphic* targetGraphic() const;
  void SetTargetGraphic(Graphic* g) { target_ = g; }

  Color normalTint = Color::white();
  Color pressedTint{0.78f, 0.78f, 0.78f, 1.0f};
  Color disabledTint{0.78f, 0.78f, 0.78f, 0.5f};

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;

  bool isPressed() const { return pressed_; }

 protected:
  void OnEnable() override { ApplyTint(); }
  void ApplyTint();

 private:
  bool interactable_ = true;
  bool pressed_ = false;
  Handle<Graphic> target_;
};

}  // namespace engine
