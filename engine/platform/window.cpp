/*
 * Opens the SDL window and GL context, then turns SDL events into InputEvent values for one
 * attached world. The attached world's platform-event phase calls PumpEvents, which hands each SDL
 * event to Dispatch; Dispatch offers it to the overlay, converts coordinates and passes the result
 * to Apply, where the world's services change. Apply can also be called directly, so a replay
 * takes the same path as live input. Platform and world may be destroyed in either order, because
 * PlatformLink and Detach clear each other's pointers. Quit requests from signals, events and the
 * Application meet in quitRequested.
 */
#include "engine/platform/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <csignal>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/platform/input.h"
#include "engine/render/display_settings.h"
#include "engine/ui/event_system.h"
#include "engine/ui/screen.h"

namespace engine {

namespace {
// A signal handler may portably write little more than a volatile sig_atomic_t, so OnQuitSignal
// only sets this flag and the normal code polls it. Nothing here clears it again.
volatile std::sig_atomic_t g_signalQuit = 0;
void OnQuitSignal(int) { g_signalQuit = 1; }

constexpr int kMousePointer = 0;
// Touch ids start above the mouse's id, so a finger and the mouse can be down at once without
// being taken for the same pointer.
constexpr int kFirstTouchPointer = 1;

// The three range checks rely on letters, digits and function keys being consecutive in both SDL's
// codes and KeyCode: SDLK_c is SDLK_a + 2, so it becomes KeyCode::A + 2, which is C. Reordering
// those runs in KeyCode breaks the mapping. Unlisted keys become None, and Dispatch still passes
// those on.
KeyCode TranslateKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (k - SDLK_F1));
  switch (k) {
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_AC_BACK: return KeyCode::Escape;
    case SDLK_RETURN: return KeyCode::Return;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_LEFT: return KeyCode::Left;
    case SDLK_RIGHT: return KeyCode::Right;
    case SDLK_UP: return KeyCode::Up;
    case SDLK_DOWN: return KeyCode::Down;
    default: return KeyCode::None;
  }
}
}  // namespace

// Lives in the attached world: whichever of the two goes first unhooks the other.
struct PlatformLink : WorldService {
  explicit PlatformLink(World&) {}
  ~PlatformLink() override {
    // Reached with a platform only when the world goes first. Clearing world_ makes the later
    // Detach skip the services and tokens of a world that is gone.
    if (platform) platform->world_ = nullptr;
  }
  Platform* platform = nullptr;
};

void InstallQuitSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnQuitSignal;
  sigemptyset(&sa.sa_mask);
  // The first signal asks for a clean quit; the handler then reverts, so a second one ends the
  // process the default way.
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) sigaction(sig, &sa, nullptr);
}

bool QuitSignalReceived() { return g_signalQuit != 0; }

namespace {
using Kind = InputEvent::Kind;
InputEvent Of(Kind kind) {
  InputEvent e;
  e.kind = kind;
  return e;
}
InputEvent Pointer(Kind kind, int pointer, Vector2 position, bool touch = false) {
  InputEvent e = Of(kind);
  e.pointer = pointer;
  e.position = position;
  e.touch = touch;
  return e;
}
InputEvent Key(Kind kind, KeyCode key) {
  InputEvent e = Of(kind);
  e.key = key;
  return e;
}
InputEvent Switch(Kind kind, bool on) {
  InputEvent e = Of(kind);
  e.on = on;
  return e;
}
InputEvent Size(int width, int height) {
  InputEvent e = Of(Kind::Resize);
  e.width = width;
  e.height = height;
  return e;
}
}  // namespace

std::unique_ptr<Platform> Platform::Create(const PlatformDef& def, std::string& error) {
  std::unique_ptr<Platform> p(new Platform(def));
  p->width_ = def.width;
  p->height_ = def.height;
  // Headless returns before any SDL call, leaving window_ and glContext_ null and sdlVideo_ false.
  // The other methods test these three before they touch SDL.
  if (def.mode == PlatformMode::Headless) return p;

  // SDL reads this hint when the video subsystem starts, so it has to be set before
  // SDL_InitSubSystem.
  if (def.mode == PlatformMode::Offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  // Touch and mouse both arrive as real events; the synthesised copies would double every tap.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot start the video system: ") + SDL_GetError();
    return nullptr;
  }
  // Set as soon as the subsystem is up: if a later step fails, returning nullptr destroys p, and
  // the destructor then releases exactly what was opened.
  p->sdlVideo_ = true;
  // The GL attributes take effect when the window and context are created, so they must come
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

  int w = def.width, h = def.height;
  if (def.mode == PlatformMode::Window) {
    // A portrait window taller than the desktop is shrunk to fit, keeping its proportions.
    SDL_Rect usable;
    // Keeps 40 units of height free. With a usable height of 1040, a 540 x 1170 window gets s =
    // 1000 / 1170, about 0.855, and opens 461 wide and about 1000 high.
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && h > usable.h - 40) {
      float s = static_cast<float>(usable.h - 40) / static_cast<float>(h);
      w = std::max(1, static_cast<int>(w * s));
      h = std::max(1, static_cast<int>(h * s));
    }
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (def.resizable && def.mode == PlatformMode::Window) flags |= SDL_WINDOW_RESIZABLE;
  if (def.mode == PlatformMode::Offscreen) flags |= SDL_WINDOW_HIDDEN;
  p->window_ = SDL_CreateWindow(def.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!p->window_) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  p->glContext_ = SDL_GL_CreateContext(p->window_);
  if (!p->glContext_) {
    error = std::string("cannot create an OpenGL 3.3 context: ") + SDL_GetError();
    return nullptr;
  }
  // swapInterval_ starts at -1, so this first call gets past the equality check even for a count
  // of 0.
  p->SetSwapInterval(def.vSyncCount);
  // With high-DPI allowed, the drawable can have more pixels than the size asked for, so the real
  // size is read back.
  p->UpdateSize();
  return p;
}

Platform::~Platform() {
  // Comes first because the world still holds callbacks that capture this platform. After it, the
  // context goes before its window, and the video subsystem last.
  Detach();
  if (glContext_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
  if (window_) SDL_DestroyWindow(window_);
  if (sdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Platform::UpdateSize() {
  if (!window_) return;
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  // An empty drawable keeps the last good size, so the settings are not handed a zero width or
  // height.
  if (w > 0 && h > 0) {
    width_ = w;
    height_ = h;
  }
  if (world_) world_->GetService<DisplaySettings>().SetWindowSize(width_, height_);
}

void Platform::Attach(World& world) {
  // Drops the hooks in any earlier world while world_ and the tokens still refer to it; the lines
  // below overwrite them.
  Detach();
  world_ = &world;
  world.GetService<PlatformLink>().platform = this;
  Screen& screen = world.GetService<Screen>();
  DisplaySettings& display = world.GetService<DisplaySettings>();
  display.SetWindowSize(width_, height_);
  // From here the world's count replaces the one in PlatformDef; the callback below follows later
  // changes.
  SetSwapInterval(display.vSyncCount());
  displayToken_ = display.onChanged.Add([this] {
    if (world_) SetSwapInterval(world_->GetService<DisplaySettings>().vSyncCount());
  });
  float ddpi = 0;
  if (sdlVideo_ && SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) screen.SetDpi(ddpi);
  world.GetService<EventSystem>().SetMultiTouchEnabled(def_.multiTouch);
  pumpToken_ = world.onPlatformEvents.Add([this] { PumpEvents(); });
  Mouse& mouse = world.GetService<Mouse>();
  auto showCursor = [this](bool visible) {
    if (sdlVideo_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  };
  cursorToken_ = mouse.onCursorVisibilityChanged.Add(showCursor);
  // The event reports only changes, so the current visibility is applied once by hand.
  showCursor(mouse.cursorVisible());
}

// Works with no world attached and may be called repeatedly: the tokens keep their old values, but
// a null world_ stops them from being used again.
void Platform::Detach() {
  if (world_) {
    world_->onPlatformEvents.Remove(pumpToken_);
    world_->GetService<DisplaySettings>().onChanged.Remove(displayToken_);
    world_->GetService<Mouse>().onCursorVisibilityChanged.Remove(cursorToken_);
    world_->GetService<PlatformLink>().platform = nullptr;
  }
  world_ = nullptr;
}

bool Platform::quitRequested() const {
  const Application* app = world_ ? world_->FindService<Application>() : nullptr;
  return quit_ || g_signalQuit != 0 || (app && app->quitRequested());
}
void Platform::RequestQuit() {
  quit_ = true;
  // The Application is told as well, so code in the world that watches it learns of a quit that
  // began in the window or with a signal.
  if (world_) world_->GetService<Application>().Quit();
}

void Platform::SetMultiTouch(bool on) {
  def_.multiTouch = on;
  if (world_) world_->GetService<EventSystem>().SetMultiTouchEnabled(on);
}

// Negative counts are treated as 0. An unchanged interval returns early, so a refused one is not
// tried again until a different value has been set. The interval reaches SDL only in Window mode
// with a context; otherwise swapIntervalSet_ stays false.
void Platform::SetSwapInterval(int interval) {
  interval = std::max(0, interval);
  if (interval == swapInterval_) return;
  swapInterval_ = interval;
  swapIntervalSet_ = false;
  if (!glContext_ || def_.mode != PlatformMode::Window) return;
  // SDL returns 0 on success. An accepted interval of 0 still gives false, since the swap then
  // does not wait for a refresh.
  swapIntervalSet_ = SDL_GL_SetSwapInterval(interval) == 0 && interval > 0;
}

double Platform::refreshRate() const {
  SDL_DisplayMode mode{};
  if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 60.0;
}

void Platform::SetDebugOverlay(DebugOverlay overlay) { overlay_ = std::move(overlay); }

void Platform::DrawOverlay() {
  if (overlay_.draw && glContext_) {
    auto draw = overlay_.draw;  // a copy: the overlay may replace itself while drawing
    draw();
  }
  overlayDrawn_ = true;
}

void Platform::SwapBuffers() {
  // overlayDrawn_ keeps the overlay from being drawn twice when DrawOverlay was already called for
  // this frame, and is reset here for the next one.
  if (!overlayDrawn_) DrawOverlay();
  overlayDrawn_ = false;
  if (window_ && def_.mode == PlatformMode::Window) SDL_GL_SwapWindow(window_);
}

void Platform::PumpEvents() {
  // Stands before the video check so that a headless run also hears the signal. RequestQuit sets
  // quit_, which stops the same signal from being applied again on each later pump.
  if (g_signalQuit != 0 && !quit_) Apply(Of(Kind::Quit));
  if (!sdlVideo_) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) Dispatch(e);
}

namespace {
// Events an overlay may keep from the game: what the player types, points and touches.
bool IsInputEvent(Uint32 type) {
  switch (type) {
    case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTEDITING: case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN: case SDL_FINGERUP: case SDL_FINGERMOTION: case SDL_MULTIGESTURE:
      return true;
    default:
      return false;
  }
}
}  // namespace

void Platform::Dispatch(const SDL_Event& e) {
  if (overlay_.onEvent) {
    auto onEvent = overlay_.onEvent;  // a copy: the overlay may replace itself from here
    // Both conditions are needed: an overlay that returns true for a window or quit event does not
    // hold it back.
    if (onEvent(&e) && IsInputEvent(e.type)) return;
  }
  if (!world_) return;
  // Window points -> screen pixels (the render size), y up.
  const Screen& screen = world_->GetService<Screen>();
  const float screenW = static_cast<float>(screen.width()), screenH = static_cast<float>(screen.height());
  // SDL counts mouse positions from the top-left in window units. For a 540 x 1170 window and a
  // 1080 x 2340 Screen both scales are 2, so (270, 100) becomes (540, 2340 - 200) = (540, 2140).
  auto toScreen = [&](float x, float y) {
    int ww = width_, wh = height_;
    if (window_) SDL_GetWindowSize(window_, &ww, &wh);
    float sx = ww > 0 ? screenW / static_cast<float>(ww) : 1.0f;
    float sy = wh > 0 ? screenH / static_cast<float>(wh) : 1.0f;
    return Vector2{x * sx, screenH - y * sy};
  };
  switch (e.type) {
    case SDL_QUIT:
      Apply(Of(Kind::Quit));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      Vector2 p = toScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      // Other buttons only move the known mouse position; they do not press the UI pointer.
      if (e.button.button != SDL_BUTTON_LEFT) {
        Apply(Pointer(Kind::MouseAt, kMousePointer, p));
        break;
      }
      Apply(Pointer(e.type == SDL_MOUSEBUTTONDOWN ? Kind::PointerDown : Kind::PointerUp, kMousePointer, p));
      break;
    }
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        Apply(Pointer(Kind::PointerMove, kMousePointer,
                      toScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y))));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Keeps the low 16 bits of SDL's 64-bit finger id, giving pointers 1 to 65536: finger 0
      // becomes pointer 1, and none can equal the mouse's 0.
      int id = kFirstTouchPointer + static_cast<int>(e.tfinger.fingerId & 0xffff);
      // Touch coordinates are normalised to the window.
      Vector2 p{e.tfinger.x * screenW, (1.0f - e.tfinger.y) * screenH};
      Kind kind = e.type == SDL_FINGERDOWN ? Kind::PointerDown : e.type == SDL_FINGERUP ? Kind::PointerUp : Kind::PointerMove;
      Apply(Pointer(kind, id, p, true));
      break;
    }
    case SDL_KEYDOWN:
      // Auto-repeat is dropped, so holding a key gives one KeyDown rather than a stream of them.
      if (!e.key.repeat) Apply(Key(Kind::KeyDown, TranslateKey(e.key.keysym.sym)));
      break;
    case SDL_KEYUP:
      Apply(Key(Kind::KeyUp, TranslateKey(e.key.keysym.sym)));
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Apply(Switch(Kind::Focus, true));
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          Apply(Switch(Kind::Focus, false));
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          // Only a change is an event (a hidden window that is also minimised pauses once).
          if (!paused_) Apply(Switch(Kind::Pause, true));
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
          // Only a real pause is followed by a resume (the first show is no resume).
          if (paused_) Apply(Switch(Kind::Pause, false));
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
          int w = 0, h = 0;
          if (window_) SDL_GL_GetDrawableSize(window_, &w, &h);
          // One resize can arrive as both SDL events. The first goes through Apply, which stores
          // the new size and lets the observer see it; the second then finds no difference and
          // only refreshes the settings.
          if (w > 0 && h > 0 && (w != width_ || h != height_)) Apply(Size(w, h));
          else UpdateSize();
          break;
        }
        case SDL_WINDOWEVENT_CLOSE:
          Apply(Of(Kind::Quit));
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

void Platform::Apply(const InputEvent& e) {
  if (!world_) {
    if (e.kind == InputEvent::Kind::Quit) quit_ = true;
    return;
  }
  // Runs before the switch, so it also sees events that change nothing, such as a repeated Pause.
  if (observer_) observer_(e);
  EventSystem& events = world_->GetService<EventSystem>();
  Keyboard& keys = world_->GetService<Keyboard>();
  Mouse& mouse = world_->GetService<Mouse>();
  switch (e.kind) {
    case Kind::Quit:
      RequestQuit();
      break;
    case Kind::PointerDown:
    case Kind::PointerUp:
    case Kind::PointerMove:
      // Moved before the event system is told, so code run by the pointer call already reads the
      // new position from Mouse.
      mouse.SetPosition(e.position);
      if (e.kind == Kind::PointerDown) events.PointerDown(e.pointer, e.position, e.touch);
      if (e.kind == Kind::PointerUp) events.PointerUp(e.pointer, e.position, e.touch);
      if (e.kind == Kind::PointerMove) events.PointerMove(e.pointer, e.position, e.touch);
      break;
    case Kind::MouseAt:
      mouse.SetPosition(e.position);
      break;
    case Kind::KeyDown:
      keys.Press(e.key);
      break;
    case Kind::KeyUp:
      keys.Release(e.key);
      break;
    case Kind::Focus:
      if (!e.on) {
        // Held keys and pressed pointers would otherwise stay down forever.
        keys.ReleaseAll();
        events.CancelAll();
      }
      world_->SendApplicationFocus(e.on);
      break;
    case Kind::Pause:
      // Dispatch filters repeats too, but events handed straight to Apply do not pass through it.
      if (paused_ == e.on) break;
      paused_ = e.on;
      world_->SendApplicationPause(e.on);
      break;
    case Kind::Resize:
      // A size that is not positive is ignored, and the last good one is passed on instead.
      if (e.width > 0 && e.height > 0) {
        width_ = e.width;
        height_ = e.height;
      }
      world_->GetService<DisplaySettings>().SetWindowSize(width_, height_);
      break;
  }
}

}  // namespace engine
