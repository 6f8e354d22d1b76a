// Holds a key combination the way another desktop program would (openbox binds alt+space by
// default): an X passive grab of Alt+space on the root window. Says "grabbed" once the server
// has accepted it, then waits to be ended.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

namespace {
bool refused = false;
int on_error(Display*, XErrorEvent*) {
  refused = true;
  return 0;
}
}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(&on_error);
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  XGrabKey(display, space, Mod1Mask, DefaultRootWindow(display), True, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  if (refused) {
    std::fprintf(stderr, "alt+space is grabbed already\n");
    return 1;
  }
  std::printf("grabbed\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
