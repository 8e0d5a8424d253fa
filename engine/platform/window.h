#pragma once
// The desktop window on SDL2: an OpenGL 3.3 core context, mouse and touch as the UI pointer and
// the mouse position, the system cursor shown or hidden as the world's Mouse asks, keyboard
// state, focus and minimise as the application's focus and pause events, and closing the
// window, SIGHUP, SIGINT or SIGTERM as quit. Headless, it runs without a window; with offscreen
// rendering it still has a GL context (SDL's offscreen driver) so frames can be captured.
// Attached to a world it follows that world's DisplaySettings: the vertical-sync count is applied
// to the swap at once, and the Screen has the render size (pointer positions are scaled to it).

#include <functional>
#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/core/world.h"
#include "engine/platform/input.h"

union SDL_Event;
struct SDL_Window;

namespace engine {

enum class PlatformMode {
  Window,     // a real window on the desktop
  Offscreen,  // no window on screen, but a GL context for rendering and screenshots
  Headless,   // no video at all
};

struct PlatformDef {
  PlatformMode mode = PlatformMode::Window;
  int width = 540;   // window size in pixels (portrait)
  int height = 1170;
  bool resizable = true;
  bool multiTouch = true;
  int vSyncCount = 1;  // vertical refreshes per frame; the world's DisplaySettings take over on Attach
  std::string title = "Varnhold";
};

// A debug overlay over the game, such as an immediate-mode debug window. SDL and GL types stay
// out of this header (events come as SDL_Event*, the context as void*), so an overlay's library
// stays out of the engine.
struct DebugOverlay {
  // Sees every SDL event before the game. Returning true keeps an input event (mouse, touch,
  // wheel, keys, text) from the game; window and quit events reach the game all the same, so an
  // overlay cannot leave the game unfocused or unquittable. An overlay that keeps a release
  // should have kept its press.
  std::function<bool(const SDL_Event* event)> onEvent;
  // Draws over the finished frame just before it is shown, with the GL context current.
  std::function<void()> draw;
};

// One input event as the game takes it, after translation from the windowing system: pointer
// positions in screen pixels (y up). A live run and a replay both go through Platform::Apply.
struct InputEvent {
  enum class Kind { PointerDown, PointerUp, PointerMove, MouseAt, KeyDown, KeyUp, Focus, Pause, Resize, Quit };
  Kind kind = Kind::Quit;
  int pointer = 0;       // pointer events: 0 the mouse, 1 and up touches
  Vector2 position;      // pointer events and MouseAt
  bool touch = false;    // pointer events from a touch screen
  KeyCode key = KeyCode::None;
  bool on = false;       // Focus: gained; Pause: paused
  int width = 0, height = 0;  // Resize: the drawable size in pixels
  bool operator==(const InputEvent&) const = default;
};

class Platform {
 public:
  friend struct PlatformLink;
  // Opens the platform; nullptr and a message in `error` when the video system or GL fails.
  static std::unique_ptr<Platform> Create(const PlatformDef& def, std::string& error);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Hooks event dispatch into the world's platform-event phase and sets its screen size.
  void Attach(World& world);
  void Detach();
  // True once the window was closed, SIGHUP / SIGINT / SIGTERM arrived or the attached world's
  // Application quit.
  bool quitRequested() const;
  // Quits; the attached world's Application hears of it (as it does of a close or a signal).
  void RequestQuit();
  // Translates one SDL event into pointer, key, screen and application events.
  void Dispatch(const SDL_Event& e);
  // Hands one input event to the attached world (pointer, keys, focus, pause, size, quit).
  void Apply(const InputEvent& e);
  // Sees every input event Apply takes, before the world does (a recorder); empty: none.
  void SetInputObserver(std::function<void(const InputEvent&)> observer) { observer_ = std::move(observer); }

  PlatformMode mode() const { return def_.mode; }
  bool hasGl() const { return glContext_ != nullptr; }
  // Drawable size in pixels.
  int width() const { return width_; }
  int height() const { return height_; }
  // Lets the debug overlay draw (unless DrawOverlay did in this frame), then shows the frame (no
  // swap without a window). Screenshots are taken before this, so they show the game without the
  // overlay unless DrawOverlay came first.
  void SwapBuffers();
  // Lets the debug overlay draw over the frame now.
  void DrawOverlay();
  SDL_Window* window() const { return window_; }
  // The GL context (an SDL_GLContext) for an overlay's renderer; nullptr without GL.
  void* glContext() const { return glContext_; }
  // Installs the debug overlay, replacing any; an empty one removes it. Safe from inside the
  // overlay's own calls.
  void SetDebugOverlay(DebugOverlay overlay);
  void SetMultiTouch(bool on);
  // Vertical refreshes to wait when showing a frame (0: no vertical sync); the attached world's
  // DisplaySettings call this when their count changes.
  void SetSwapInterval(int interval);
  // True when the last swap interval above 0 was accepted (a window with a GL context).
  bool swapIntervalSet() const { return swapIntervalSet_; }
  // Refresh rate of the window's display in Hz; 60 when unknown or without a window.
  double refreshRate() const;

 private:
  explicit Platform(const PlatformDef& def) : def_(def) {}
  void PumpEvents();
  void UpdateSize();
  struct ScreenPoint;

  PlatformDef def_;
  SDL_Window* window_ = nullptr;
  void* glContext_ = nullptr;
  bool sdlVideo_ = false;
  bool quit_ = false;
  bool paused_ = false;
  int width_ = 0, height_ = 0;
  World* world_ = nullptr;
  EventToken pumpToken_ = 0;
  EventToken displayToken_ = 0;
  int swapInterval_ = -1;
  bool swapIntervalSet_ = false;
  bool overlayDrawn_ = false;  // DrawOverlay ran since the last swap
  EventToken cursorToken_ = 0;
  DebugOverlay overlay_;
  std::function<void(const InputEvent&)> observer_;
};

// Installs SIGHUP, SIGINT and SIGTERM handlers that make quitRequested() and
// QuitSignalReceived() true. A second such signal ends the process at once, for a user whose
// first request seems to go unheard.
void InstallQuitSignalHandlers();
// True once SIGHUP, SIGINT or SIGTERM arrived; safe to poll from long work (loading, tear-down).
bool QuitSignalReceived();

}  // namespace engine
