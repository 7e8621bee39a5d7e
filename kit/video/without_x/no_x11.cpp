// Where there is no X server (Windows, the web page), the calls of
// x11_link.h answer as they would with none: no probe wanted, no window
// watched, nothing lost. x11_link.cpp is not built there.
#include "video/x11_link.h"

namespace kit {

bool XProbeWanted(const char*, const char*) { return false; }

void XConnectionCloser::operator()(Display*) const {}

XServerProbe ProbeXServer(const std::string&, std::chrono::milliseconds, std::chrono::milliseconds,
                          const std::function<void(int attempt, const std::string& why)>&) {
  XServerProbe probe;
  probe.failure = "there is no X server here";
  return probe;
}

void WatchXWindow(Display*, unsigned long) {}
void UnwatchXWindow() {}
void NoteXEvent(const XEvent&) {}
void InstallXConnectionLossHandler() {}
bool XWindowLost() { return false; }
void QueueUnmapOfLostXWindow() {}
std::string TakeXError() { return {}; }

}  // namespace kit
