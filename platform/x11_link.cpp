// The X error handler; see x11_link.h.
#include "platform/x11_link.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/app_log.h"

namespace kit {

// --- the error handler -----------------------------------------------------------

namespace {

constexpr int kMaxLoggedWindowErrors = 10;

struct Watch {
  std::atomic<Display*> display = nullptr;
  std::atomic<unsigned long> window = 0;
  std::atomic<bool> lost = false;
  std::atomic<XErrorHandler> previous = nullptr;
  std::mutex mutex;  // guards the fields below
  std::string error;  // first error not about the window, not yet taken
  int window_errors = 0;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

std::string Describe(Display* display, const XErrorEvent& error) {
  char text[160] = "";
  XGetErrorText(display, error.error_code, text, sizeof text);
  char number[16];
  std::snprintf(number, sizeof number, "%d", error.request_code);
  char request[80] = "";
  XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
  char line[400];
  std::snprintf(line, sizeof line, "%s (request %d.%d%s%s, resource 0x%lx)", text, error.request_code,
                error.minor_code, request[0] != '\0' ? " " : "", request, error.resourceid);
  return line;
}

// Runs on whichever thread reads the connection: for SDL's, the window's
// thread, inside an SDL call. It must not make requests itself.
extern "C" int OnXError(Display* display, XErrorEvent* error) {
  Watch& w = TheWatch();
  if (display == nullptr || display != w.display.load()) {
    const XErrorHandler previous = w.previous;
    return previous != nullptr ? previous(display, error) : 0;
  }
  if (w.lost) return 0;  // requests still in flight on the destroyed window
  const unsigned long window = w.window;
  if (error->resourceid == window && (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    w.lost = true;
    return 0;
  }
  std::lock_guard lock(w.mutex);
  if (error->resourceid == window) {
    if (++w.window_errors <= kMaxLoggedWindowErrors) {
      LogPrintf("An X request on the window failed and was ignored: %s\n", Describe(display, *error).c_str());
    }
    return 0;
  }
  if (w.error.empty()) w.error = Describe(display, *error);
  return 0;
}

}  // namespace

void WatchXWindow(Display* display, unsigned long window) {
  UnwatchXWindow();
  Watch& w = TheWatch();
  w.lost = false;
  w.window = window;
  {
    std::lock_guard lock(w.mutex);
    w.error.clear();
    w.window_errors = 0;
  }
  const XErrorHandler previous = XSetErrorHandler(OnXError);
  w.previous = previous != OnXError ? previous : nullptr;
  w.display = display;
}

void UnwatchXWindow() {
  Watch& w = TheWatch();
  Display* display = w.display;
  if (display == nullptr) return;
  XSync(display, False);
  w.display = nullptr;
  // Put the previous handler back unless someone replaced ours meanwhile.
  const XErrorHandler current = XSetErrorHandler(w.previous);
  if (current != OnXError) XSetErrorHandler(current);
  w.previous = nullptr;
}

void NoteXEvent(const XEvent& event) {
  Watch& w = TheWatch();
  // Only the server's own notice: another client can send a false one.
  if (event.type == DestroyNotify && event.xany.send_event == False && w.window != 0 &&
      event.xdestroywindow.window == w.window) {
    w.lost = true;
  }
}

bool XWindowLost() { return TheWatch().lost; }

std::string TakeXError() {
  Watch& w = TheWatch();
  std::lock_guard lock(w.mutex);
  std::string error;
  error.swap(w.error);
  return error;
}

}  // namespace kit
