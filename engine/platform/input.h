#pragma once
// Keyboard state for the frame: held keys, and keys that went down or up since the last frame;
// the mouse's position and the system cursor's visibility. Presses of the mouse and touch go
// through the UI event system instead.

#include <bitset>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/world.h"

namespace engine {

enum class KeyCode {
  None,
  Space,
  Escape,  // the back key
  Return,
  Backspace,
  Tab,
  Left, Right, Up, Down,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count,
};

class Keyboard : public WorldService {
 public:
  explicit Keyboard(World& world);
  ~Keyboard() override;

  // True while the key is held.
  bool GetKey(KeyCode k) const { return held_[Index(k)]; }
  // True in the frame in which the key went down.
  bool GetKeyDown(KeyCode k) const { return down_[Index(k)]; }
  // True in the frame in which the key went up.
  bool GetKeyUp(KeyCode k) const { return up_[Index(k)]; }

  // Fed by the platform layer (or a test) during the platform-event phase.
  void Press(KeyCode k);
  void Release(KeyCode k);
  // Releases every held key (focus lost).
  void ReleaseAll();

 private:
  static std::size_t Index(KeyCode k) { return static_cast<std::size_t>(k); }
  void BeginFrame();

  World& world_;
  EventToken endOfFrame_ = 0;
  std::bitset<static_cast<std::size_t>(KeyCode::Count)> held_, down_, up_;
};

// Where the mouse is, and whether the operating system's cursor shows over the window. On a
// touch screen the position follows the latest finger, as code written for the mouse expects.
class Mouse : public WorldService {
 public:
  explicit Mouse(World&) {}

  // Screen pixels from the bottom-left corner, like pointer events and UI world positions.
  Vector2 position() const { return position_; }
  // Fed by the platform layer (or a test) during the platform-event phase.
  void SetPosition(Vector2 screen) { position_ = screen; }

  bool cursorVisible() const { return cursorVisible_; }
  // Shows or hides the system cursor; the platform layer applies it at once.
  void SetCursorVisible(bool visible);
  // Raised when the cursor's visibility changes, with the new value.
  Event<bool> onCursorVisibilityChanged;

 private:
  Vector2 position_;
  bool cursorVisible_ = true;
};

// Shortcuts to the keyboard and mouse of World::Current(); false, zero or nothing when there is no
// world.
namespace Input {
bool GetKey(KeyCode k);
bool GetKeyDown(KeyCode k);
bool GetKeyUp(KeyCode k);
// The mouse position in screen pixels, y up.
Vector2 MousePosition();
bool CursorVisible();
void SetCursorVisible(bool visible);
}  // namespace Input

}  // namespace engine
