#pragma once
// Keyboard state for the frame: held keys, and keys that went down or up since the last frame.
// Pointer input (mouse and touch) goes through the UI event system instead.

#include <bitset>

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

// Shortcuts to the keyboard of World::Current(); false when there is no world.
namespace Input {
bool GetKey(KeyCode k);
bool GetKeyDown(KeyCode k);
bool GetKeyUp(KeyCode k);
}  // namespace Input

}  // namespace engine
