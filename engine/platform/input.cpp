/*
 * Turns presses and releases into per-frame key state and relays cursor visibility changes. Press
 * and Release set a held bit and an edge bit; the world's end-of-frame event clears the edges and
 * leaves the held keys alone. The Input functions look up the current world's services on each
 * call.
 */
#include "engine/platform/input.h"

namespace engine {

Keyboard::Keyboard(World& world) : world_(world) {
  // Edges live for exactly one frame: cleared after the frame that saw them.
  endOfFrame_ = world_.onEndOfFrame.Add([this] { BeginFrame(); });
}

Keyboard::~Keyboard() { world_.onEndOfFrame.Remove(endOfFrame_); }

void Keyboard::BeginFrame() {
  down_.reset();
  up_.reset();
}

void Keyboard::Press(KeyCode k) {
  // Count is also the size of the bitsets, so it would index past the end. A key already held
  // makes no second down edge.
  if (k == KeyCode::None || k == KeyCode::Count || held_[Index(k)]) return;
  held_[Index(k)] = true;
  down_[Index(k)] = true;
}

void Keyboard::Release(KeyCode k) {
  if (k == KeyCode::None || k == KeyCode::Count || !held_[Index(k)]) return;
  held_[Index(k)] = false;
  up_[Index(k)] = true;
}

void Keyboard::ReleaseAll() {
  // Going through Release gives each key its up edge.
  for (std::size_t i = 0; i < held_.size(); ++i)
    if (held_[i]) Release(static_cast<KeyCode>(i));
}

void Mouse::SetCursorVisible(bool visible) {
  if (visible == cursorVisible_) return;
  cursorVisible_ = visible;
  onCursorVisibilityChanged.Raise(visible);
}

namespace Input {
bool GetKey(KeyCode k) { return World::Current() && World::Current()->GetService<Keyboard>().GetKey(k); }
bool GetKeyDown(KeyCode k) { return World::Current() && World::Current()->GetService<Keyboard>().GetKeyDown(k); }
bool GetKeyUp(KeyCode k) { return World::Current() && World::Current()->GetService<Keyboard>().GetKeyUp(k); }
Vector2 MousePosition() { return World::Current() ? World::Current()->GetService<Mouse>().position() : Vector2{}; }
// Without a world the cursor counts as visible, which is also Mouse's starting value.
bool CursorVisible() { return !World::Current() || World::Current()->GetService<Mouse>().cursorVisible(); }
void SetCursorVisible(bool visible) {
  if (World* w = World::Current()) w->GetService<Mouse>().SetCursorVisible(visible);
}
}  // namespace Input

}  // namespace engine
