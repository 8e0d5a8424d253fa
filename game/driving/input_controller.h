#pragma once
// Turns the UI pointer events of one full-screen, invisible catcher image into the game's input
// events. Touch and mouse reach it through the UI event system alike, so nothing here reads the
// touch screen or the mouse. Switched off (Toggle(false)) the catcher is hidden, so a finger put
// down meanwhile produces nothing at all.
//
// The controller sits on a parent of the catcher (hiding the catcher must not disable it). The
// events and the press flag are shared by every user; they belong to the current world.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/camera/camera.h"
#include "engine/content/component_registry.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts::Driving {

// How a drag is turned into a direction.
enum class InputType : std::int32_t {
  LocalJoystick = 0,      // current position minus the press position (pixels)
  ScreenSpace = 1,        // current position minus the screen centre (pixels)
  ScaledScreenSpace = 2,  // current position divided by the screen size (0..1 per axis)
};

class InputController : public KelvoUtils::SingletonBehaviour<InputController>,
                        public engine::IBeginDragHandler,
                        public engine::IDragHandler,
                        public engine::IEndDragHandler,
                        public engine::IPointerDownHandler,
                        public engine::IPointerUpHandler {
 public:
  // ---- shared by every user (of the current world)
  // True between a pointer-down and the next pointer-up or Reset.
  static bool IsPressed();
  // true on pointer-down, false on pointer-up and on Reset.
  static engine::EventSink<bool> Pressed();
  // The press position in screen pixels (y up).
  static engine::EventSink<engine::Vector2> PointerDown();
  static engine::EventSink<> PointerUp();
  // The press position with z = 0, once a drag has really moved.
  static engine::EventSink<engine::Vector3> DragBegin();
  // Current position and movement since the last drag notification, pixels.
  static engine::EventSink<engine::Vector2, engine::Vector2> Dragging();
  // The ScaledScreenSpace direction with z = 0.
  static engine::EventSink<engine::Vector3> ScaledDragging();
  // Direction on the ground plane (camera yaw applied) and the screen direction with z = 0.
  static engine::EventSink<engine::Vector3, engine::Vector3> DragInProgress();
  static engine::EventSink<engine::PointerEventData> DragEnd();

  // ---- designer-set
  InputType _inputType = InputType::LocalJoystick;
  engine::Handle<engine::Image> _raycastCatcher;

  // Switches the controller on or off; off hides the catcher and silences the events that
  // depend on activity.
  void Toggle(bool on);
  // Clears the press (raising Pressed(false)) and switches the controller off.
  void Reset();

  // The scene's main camera, looked up again whenever the stored one is gone.
  engine::Camera* MainCamera();
  // True after a drag ended, false from a confirmed drag begin.
  bool Idle() const { return _idle; }
  // Share of the screen's dots per inch a drag must move before it counts.
  static constexpr float InitialInputTreshold() { return 0.005f; }
  bool active() const { return _active; }

  void OnBeginDrag(engine::PointerEventData& e) override;
  void OnEndDrag(engine::PointerEventData& e) override;
  void OnDrag(engine::PointerEventData& e) override;
  void OnPointerDown(engine::PointerEventData& e) override;
  void OnPointerUp(engine::PointerEventData& e) override;

  static void DeclareFields(engine::TypeBuilder<InputController>& t);

 protected:
  void OnAwake() override {}
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Vector2 Direction(const engine::PointerEventData& e) const;
  void DragStep(const engine::PointerEventData& e);
  engine::Routine WaitForJoystick();

  engine::Handle<engine::Camera> _mainCamera;
  bool _active = true;
  engine::Vector2 _halfScreen;
  std::string _joystickWaitKey = "WaitForJoystick";
  bool _joystickEnabled = false;
  bool _idle = false;
  std::optional<engine::PointerEventData> _cachedEvent;
  std::optional<engine::PointerEventData> _lastBeginEvent;
  // The keyboard's share, read where the pointer's events arrive (before any update): space or
  // Enter is a tap on the screen's centre (held, a hold), and Escape is the navigation's back button.
  void ReadKeys();
  engine::ScopedConnection _keysLink;
  bool _keyPress = false;  // the press in progress came from a key
  void Press(engine::Vector2 at);
  void Release();
};

}  // namespace Game::Scripts::Driving
