#pragma once
// A clickable UI element. The pointer handlers are virtual so a derived button can change them;
// a derived handler that still wants the tints calls the base one.
//
// The button tints its target graphic by state: disabled (not interactable) before pressed (held
// down with the pointer over it) before highlighted (pointer over it) before normal. A change of
// state fades the tint over fadeDuration seconds of real time, so menus shown while the game is
// paused still fade; becoming enabled shows the current state at once.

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
  enum class State { Normal, Highlighted, Pressed, Disabled };

  // Raised on a click while interactable. Listeners can be added and removed.
  Event<> onClick;
  // Every button's clicks in `world`, raised after the button's own listeners: for what concerns
  // all buttons alike (a click sound).
  static EventSink<Button&> AnyClicked(World& world);

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on);
  // The graphic tinted by the button's state; the one on the same object unless set.
  Graphic* targetGraphic() const;
  void SetTargetGraphic(Graphic* g);

  // Tints multiplied onto the target graphic's colour in each state.
  Color normalTint = Color::white();
  Color highlightedTint{0.96f, 0.96f, 0.96f, 1.0f};
  Color pressedTint{0.78f, 0.78f, 0.78f, 1.0f};
  Color disabledTint{0.78f, 0.78f, 0.78f, 0.5f};
  // Seconds of real time a change of tint takes; 0 changes at once.
  float fadeDuration = 0.1f;

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerClick(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;

  State state() const;
  // True while held down with the pointer over it.
  bool isPressed() const { return state() == State::Pressed; }
  // The tint of a state.
  Color TintFor(State s) const;

 protected:
  void OnEnable() override { ApplyTint(true); }
  void OnDisable() override;
  void Update() override;
  // Moves the target's tint towards the current state's, at once or by fading.
  void ApplyTint(bool instant = false);

 private:
  bool interactable_ = true;
  bool down_ = false;    // pressed on this button and not yet released
  bool inside_ = false;  // pointer over it
  Handle<Graphic> target_;
  bool fading_ = false;
  float fadeElapsed_ = 0;
  Color fadeFrom_, fadeTo_;
};

}  // namespace engine
