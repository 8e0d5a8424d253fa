// For tests: closes a window the way another X client may. Usage: varnhold_window_closer DISPLAY
// TITLE SECONDS [HOW], HOW one of: delete (the default: WM_DELETE_WINDOW, as a window manager's
// close button sends it), destroy (XDestroyWindow: the window goes, its client stays connected),
// kill (XKillClient: the server closes the client's connection, as xkill does). It waits up to
// SECONDS for the display and a window of that title to appear. Exit status 0 once the request is
// sent, 1 when no such window showed up, 2 for bad arguments.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The first window below `parent` (depth first) whose name is `title`; 0 when none.
Window FindByTitle(Display* display, Window parent, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, parent, &name) && name) {
    bool match = title == name;
    XFree(name);
    if (match) return parent;
  }
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindByTitle(display, children[i], title);
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc == 5 ? argv[4] : "delete";
  if ((argc != 4 && argc != 5) || (how != "delete" && how != "destroy" && how != "kill")) {
    std::fprintf(stderr, "usage: %s DISPLAY TITLE SECONDS [delete|destroy|kill]\n", argv[0]);
    return 2;
  }
  const std::string title = argv[2];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(std::atof(argv[3]));
  for (;;) {
    if (Display* display = XOpenDisplay(argv[1])) {
      if (Window window = FindByTitle(display, DefaultRootWindow(display), title)) {
        if (how != "delete") {
          if (how == "destroy") XDestroyWindow(display, window);
          else XKillClient(display, window);
          XSync(display, False);
          XCloseDisplay(display);
          return 0;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
        XCloseDisplay(display);
        return 0;
      }
      XCloseDisplay(display);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "no window '%s' on display %s\n", title.c_str(), argv[1]);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
