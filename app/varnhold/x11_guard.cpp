/*
 * Funnels Xlib's two error callbacks into one exit path. Xlib hands them no user data, so the
 * window, quit callback and earlier handler sit in globals. Both can end in QuitNow, which never
 * returns.
 */
#include "app/varnhold/x11_guard.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace varnhold {
namespace {

Window g_window = 0;
XErrorHandler g_previous = nullptr;
std::function<void()> g_quit;
bool g_quitting = false;

[[noreturn]] void QuitNow(const char* why) {
  // An X error raised while g_quit runs re-enters here; the flag then skips straight to the exit.
  if (!g_quitting) {
    g_quitting = true;
    std::fprintf(stderr, "Varnhold: %s; quitting\n", why);
    if (g_quit) g_quit();
  }
  // _Exit runs no destructors or atexit handlers, so buffered output is flushed first.
  std::fflush(nullptr);
  std::_Exit(0);
}

// A failed request on the game's own window means the window is gone; any other error is
// handled as it was before.
int OnError(Display* display, XErrorEvent* error) {
  if (g_window != 0 && error->resourceid == g_window) QuitNow("the window was destroyed by another X client");
  return g_previous ? g_previous(display, error) : 0;
}

int OnIoError(Display*) { QuitNow("the connection to the X display was closed"); }

}  // namespace

void GuardX11Window(SDL_Window* window, std::function<void()> quit) {
  if (!window) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_window = info.info.x11.window;
  g_quit = std::move(quit);
  g_previous = XSetErrorHandler(OnError);
  XSetIOErrorHandler(OnIoError);
}

void ReleaseX11Guard() {
  // Zero means no guard was installed, so the current handlers stay.
  if (!g_window) return;
  XSetErrorHandler(g_previous);
  XSetIOErrorHandler(nullptr);
  g_quit = nullptr;
  g_window = 0;
}

}  // namespace varnhold
