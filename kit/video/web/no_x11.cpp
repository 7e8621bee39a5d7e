// The kit's dealings with Xlib (video/x11_link.h) where there is no X
// server: the web page. SDL never reaches X there, so there is nothing to
// probe before it, no window to watch and no connection to lose.
#include "video/x11_link.h"

// The probe's holder of a connection names XCloseDisplay; no connection is
// ever made here, and emscripten's small Xlib has no such function.
extern "C" int XCloseDisplay(Display*) { return 0; }

namespace kit {

bool XProbeWanted(const char*, const char*) { return false; }

XServerProbe ProbeXServer(const std::string&, std::chrono::milliseconds, std::chrono::milliseconds,
                          const std::function<void(int, const std::string&)>&) {
  XServerProbe probe;
  probe.failure = "no X server on this platform";
  return probe;
}

void InstallXConnectionLossHandler() {}
void WatchXWindow(Display*, unsigned long) {}
void UnwatchXWindow() {}
void NoteXEvent(const XEvent&) {}
bool XWindowLost() { return false; }
std::string TakeXError() { return {}; }

}  // namespace kit
