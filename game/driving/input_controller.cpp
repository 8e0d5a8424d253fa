/*
 * Turns pointer events from the catcher image, plus Space and Enter, into one set of input events
 * per world. Presses from either device go through Press and Release. A drag starts a coroutine
 * that waits until DragStep has seen enough movement before DragBegin is raised; Dragging and
 * DragInProgress come straight from DragStep and can arrive a frame earlier. Toggle and Release
 * both cancel that wait. Pressed and ScaledDragging are raised even while the controller is
 * inactive; the other events need _active.
 */
#include "game/driving/input_controller.h"

#include "engine/core/world_local.h"
#include "engine/platform/input.h"
#include "engine/ui/screen.h"
#include "sdk/navigation/nav.h"
#include "sdk/support/routines/coroutine_controller.h"

namespace Game::Scripts::Driving {

using engine::PointerEventData;
using engine::Vector2;
using engine::Vector3;
using KelvoCoroutine::CoroutineController;

namespace {
struct InputState {
  bool isPressed = false;
  engine::Event<bool> pressed;
  engine::Event<Vector2> pointerDown;
  engine::Event<> pointerUp;
  engine::Event<Vector3> dragBegin;
  engine::Event<Vector2, Vector2> dragging;
  engine::Event<Vector3> scaledDragging;
  engine::Event<Vector3, Vector3> dragInProgress;
  engine::Event<PointerEventData> dragEnd;
};
// The static accessors have no instance to ask, so they use the current world; code that raises
// events goes through Of(world()) to reach the controller's own.
InputState& State() { return engine::WorldLocal<InputState>::Get(); }
}  // namespace

bool InputController::IsPressed() { return State().isPressed; }
engine::EventSink<bool> InputController::Pressed() { return State().pressed.Sink(); }
engine::EventSink<Vector2> InputController::PointerDown() { return State().pointerDown.Sink(); }
engine::EventSink<> InputController::PointerUp() { return State().pointerUp.Sink(); }
engine::EventSink<Vector3> InputController::DragBegin() { return State().dragBegin.Sink(); }
engine::EventSink<Vector2, Vector2> InputController::Dragging() { return State().dragging.Sink(); }
engine::EventSink<Vector3> InputController::ScaledDragging() { return State().scaledDragging.Sink(); }
engine::EventSink<Vector3, Vector3> InputController::DragInProgress() { return State().dragInProgress.Sink(); }
engine::EventSink<PointerEventData> InputController::DragEnd() { return State().dragEnd.Sink(); }

void InputController::DeclareFields(engine::TypeBuilder<InputController>& t) {
  t.Field("InputType", &InputController::_inputType)
      .Field("_raycastCatcher", &InputController::_raycastCatcher);
}

void InputController::Start() {
  _joystickEnabled = false;
  _idle = false;
  const auto& screen = world().GetService<engine::Screen>();
  _halfScreen = Vector2(static_cast<float>(screen.width()) * 0.5f, static_cast<float>(screen.height()) * 0.5f);
}

engine::Camera* InputController::MainCamera() {
  if (!_mainCamera) _mainCamera = engine::Camera::main(world());
  return _mainCamera.get();
}

void InputController::OnPointerDown(PointerEventData& e) {
  // A pointer takes over a press begun by a key, so letting go of the key no longer ends it.
  _keyPress = false;
  Press(e.pressPosition);
}

// PointerDown goes out before the flag is set, so its listeners still read IsPressed() as false,
// while listeners of Pressed(true) read true.
void InputController::Press(Vector2 at) {
  InputState& s = engine::WorldLocal<InputState>::Of(world());
  if (_active) s.pointerDown.Raise(at);
  s.isPressed = true;
  s.pressed.Raise(true);
}

void InputController::OnEnable() { _keysLink = world().onPlatformEvents.Connect(this, &InputController::ReadKeys); }

void InputController::OnDisable() { _keysLink.Release(); }

void InputController::ReadKeys() {
  const engine::Keyboard& keys = world().GetService<engine::Keyboard>();
  if (keys.GetKeyDown(engine::KeyCode::Escape)) KelvoNavigation::Nav::HandleEscapeButton();
  // With both keys in use the press lasts until neither is held: Space down, Enter down, Space up
  // leaves held true.
  const bool held = keys.GetKey(engine::KeyCode::Space) || keys.GetKey(engine::KeyCode::Return);
  const bool down = keys.GetKeyDown(engine::KeyCode::Space) || keys.GetKeyDown(engine::KeyCode::Return);
  if (down && !IsPressed()) {
    // A key reaches the game where a tap on the screen's centre would: not through a popup.
    const auto& screen = world().GetService<engine::Screen>();
    const Vector2 centre(static_cast<float>(screen.width()) * 0.5f, static_cast<float>(screen.height()) * 0.5f);
    engine::Image* catcher = _raycastCatcher.get();
    if (_active && catcher && world().GetService<engine::EventSystem>().Raycast(centre) == &catcher->gameObject()) {
      _keyPress = true;
      Press(centre);
    }
  } else if (_keyPress && !held) {
    _keyPress = false;
    // Reset may have cleared the press while the key was held; releasing then would raise
    // Pressed(false) a second time.
    if (IsPressed()) Release();
  }
}

void InputController::OnPointerUp(PointerEventData&) {
  _keyPress = false;
  Release();
}

void InputController::Release() {
  InputState& s = engine::WorldLocal<InputState>::Of(world());
  if (_active) s.pointerUp.Raise();
  // Without this a wait still pending would raise DragBegin after the pointer is already up.
  if (CoroutineController::IsCoroutineRunning(_joystickWaitKey)) CoroutineController::StopCoroutine(_joystickWaitKey);
  s.isPressed = false;
  s.pressed.Raise(false);
  _cachedEvent.reset();
}

// Looks again once per frame; the handle ends the loop if the controller is destroyed meanwhile.
engine::Routine InputController::WaitForJoystick() {
  engine::Handle<InputController> self(this);
  while (self && !self->_joystickEnabled) co_yield nullptr;
}

void InputController::OnBeginDrag(PointerEventData& e) {
  engine::Handle<InputController> self(this);
  // Copied because the callback runs in a later frame, after this call's event reference has gone.
  PointerEventData begin = e;
  CoroutineController::StartCoroutine(WaitForJoystick(), _joystickWaitKey, true, [self, begin](bool aborted) {
    InputController* c = self.get();
    if (aborted || !c) return;
    c->_idle = false;
    if (c->_active) {
      engine::WorldLocal<InputState>::Of(c->world()).dragBegin.Raise(Vector3(begin.pressPosition.x, begin.pressPosition.y, 0));
      c->_lastBeginEvent = begin;
    } else {
      // The wait ended while switched off, so the begin is kept for the first DragStep that runs
      // while active.
      c->_cachedEvent = begin;
    }
  });
}

// On a 540 by 1170 screen, a press at (100, 500) moved to (270, 585) gives (170, 85), (0, 0) and
// (0.5, 0.5) for the three modes in turn.
Vector2 InputController::Direction(const PointerEventData& e) const {
  switch (_inputType) {
    case InputType::LocalJoystick:
      return e.position - e.pressPosition;
    case InputType::ScreenSpace:
      return e.position - _halfScreen;
    case InputType::ScaledScreenSpace:
      return Vector2(e.position.x / (_halfScreen.x * 2.0f), e.position.y / (_halfScreen.y * 2.0f));
  }
  return e.position;
}

void InputController::OnDrag(PointerEventData& e) { DragStep(e); }

void InputController::DragStep(const PointerEventData& e) {
  InputState& s = engine::WorldLocal<InputState>::Of(world());
  float threshold = world().GetService<engine::Screen>().dpi() * InitialInputTreshold();
  // At 400 dpi the threshold is 400 * 0.005 = 2 pixels. Once passed it stays passed until the drag
  // ends or Toggle runs, even if the finger moves back.
  if (!_joystickEnabled && Vector2::Distance(e.position, e.pressPosition) > threshold) _joystickEnabled = true;
  if (_inputType == InputType::ScaledScreenSpace) {
    Vector2 dir = Direction(e);
    s.scaledDragging.Raise(Vector3(dir.x, dir.y, 0));
    return;
  }
  if (_inputType == InputType::LocalJoystick && !_joystickEnabled) return;
  Vector2 dir = Direction(e);
  float yaw = 0;
  if (engine::Camera* cam = MainCamera()) yaw = cam->transform().eulerAngles().y;
  // Screen y becomes ground z before the camera's yaw is applied; at yaw 0, (3, 4) gives (3, 0,
  // 4). The length stays in pixels, not normalised.
  Vector3 worldDir = engine::Quaternion::AngleAxis(yaw, Vector3::up()) * Vector3(dir.x, 0, dir.y);
  if (!_active) return;
  // The stored event only marks that a begin is owed; the position sent comes from the current
  // one.
  if (_cachedEvent) {
    s.dragBegin.Raise(Vector3(e.pressPosition.x, e.pressPosition.y, 0));
    _cachedEvent.reset();
  }
  s.dragging.Raise(e.position, e.delta);
  s.dragInProgress.Raise(worldDir, Vector3(dir.x, dir.y, 0));
}

void InputController::OnEndDrag(PointerEventData& e) {
  _joystickEnabled = false;
  _idle = true;
  if (_active) {
    engine::WorldLocal<InputState>::Of(world()).dragEnd.Raise(e);
  } else {
    _cachedEvent.reset();
  }
}

void InputController::Toggle(bool on) {
  _joystickEnabled = false;
  _active = on;
  if (engine::Image* catcher = _raycastCatcher.get()) catcher->gameObject().SetActive(on);
  if (on && IsPressed()) {
    if (_lastBeginEvent) DragStep(*_lastBeginEvent);
    // Set after the replay, so the replay does not use it up and the next real drag raises
    // DragBegin first. _active is already true here, or DragStep would stop early.
    _cachedEvent = PointerEventData{};
  }
  if (CoroutineController::IsCoroutineRunning(_joystickWaitKey)) CoroutineController::StopCoroutine(_joystickWaitKey);
}

// Raises no PointerUp, and raises Pressed(false) even when nothing was pressed.
void InputController::Reset() {
  InputState& s = engine::WorldLocal<InputState>::Of(world());
  s.isPressed = false;
  s.pressed.Raise(false);
  Toggle(false);
}

}  // namespace Game::Scripts::Driving
