#pragma once
// Keeps the X server's word that the game's window, or the game's connection, is gone from ending
// the process before it saves. Xlib's own handlers print the error and exit with status 1 when
// another client destroys the window (the next request on it fails) or kills the connection
// (xkill). The GL driver cannot go on drawing after either, and the news can come in the middle
// of a draw: so the game's quit runs right there, saving, and the process ends with status 0.

#include <functional>

struct SDL_Window;

namespace varnhold {

// Installs the handlers for `window` when it is an X11 window; nothing otherwise. `quit` runs
// once, from inside Xlib, when the window or the connection goes: it saves and says so (it must
// not draw); the process then exits with status 0.
void GuardX11Window(SDL_Window* window, std::function<void()> quit);
// Puts Xlib's own handlers back and forgets `quit` (the run has quit by itself).
void ReleaseX11Guard();

}  // namespace varnhold
