/*
 * Moves the input focus and fakes held keys on the X server. Focus changes go through the
 * connection opened in the constructor, while held keys come from a thread with a connection of
 * its own. The two sides share only the stop flag: StopWalking sets it and joins the thread, which
 * releases its key before it ends. Stop one hold before starting another, since assigning to a
 * thread that is still joinable terminates the program.
 */
#include "desktop.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

#include "child_process.h"
#include "../x11_window_title.h"

namespace perf {

Desktop::Desktop() : display_(XOpenDisplay(nullptr)) {}

Desktop::~Desktop() {
  StopWalking();
  if (display_ != nullptr) XCloseDisplay(display_);
}

void Desktop::TakeFocus() {
  if (display_ == nullptr) return;
  // The window lasts as long as the connection, so this object must live while the focus is to
  // stay away from the program measured.
  const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 64, 0, 0, 0);
  XMapRaised(display_, w);
  for (int i = 0; i < 200; ++i) {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, w, &a);
    // X refuses the focus to a window that is not viewable, hence the wait of up to 2 s.
    if (a.map_state == IsViewable) break;
    SleepNs(10'000'000);
  }
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XSync(display_, False);
}

bool Desktop::FocusWindowTitled(const char* title) {
  if (display_ == nullptr) return false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) return false;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (X11WindowTitle(display_, children[i]) == title) found = children[i];
  }
  if (children != nullptr) XFree(children);
  if (found == 0) return false;
  // The pointer inside it too: a nested compositor takes the keyboard with
  // the pointer's entering as well as with the focus.
  XRaiseWindow(display_, found);
  XWarpPointer(display_, None, found, 0, 0, 0, 0, 8, 8);
  XSetInputFocus(display_, found, RevertToParent, CurrentTime);
  XSync(display_, False);
  return true;
}

void Desktop::StartWalking() {
  stop_ = false;
  walker_ = std::thread([this] {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const KeyCode keys[2] = {XKeysymToKeycode(d, XK_Right), XKeysymToKeycode(d, XK_Left)};
    for (int turn = 0; !stop_; turn ^= 1) {
      XTestFakeKeyEvent(d, keys[turn], True, CurrentTime);
      // Nothing here waits for a reply, so without the flush the event could sit in Xlib's buffer.
      XFlush(d);
      // Fifty sleeps of 10 ms make the half second, and the flag is checked between them so that a
      // stop takes effect quickly.
      for (int i = 0; i < 50 && !stop_; ++i) SleepNs(10'000'000);
      XTestFakeKeyEvent(d, keys[turn], False, CurrentTime);
      XFlush(d);
    }
    XCloseDisplay(d);
  });
}

void Desktop::StartHolding(KeySym key) {
  stop_ = false;
  walker_ = std::thread([this, key] {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const KeyCode code = XKeysymToKeycode(d, key);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XFlush(d);
    while (!stop_) SleepNs(10'000'000);
    // Reached only after a stop; without it the server would go on treating the key as held.
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XFlush(d);
    XCloseDisplay(d);
  });
}

void Desktop::StopWalking() {
  stop_ = true;
  if (walker_.joinable()) walker_.join();
}

}  // namespace perf
