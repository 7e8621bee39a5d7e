// See message_wait.h.
#include "video/message_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdint>

#include "os/os.h"
#include "video/kit_internal.h"

namespace kit {
namespace {

constexpr std::int64_t kLongestXSleepNs = 100'000'000;
constexpr std::int64_t kOtherDriverSleepNs = 10'000'000;

// SDL's own connection to the X server, when the window is on one.
Display* WindowXDisplay() {
  SDL_Window* window = Window();
  if (window == nullptr) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

}  // namespace

void WaitForMessages() {
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || EndSignalTaken()) return;
  Display* display = WindowXDisplay();
  if (display == nullptr) {
    WaitForReadableOrEndSignal(-1, kOtherDriverSleepNs);
    return;
  }
  // Sends what SDL left unsent and takes in what has arrived: events
  // already read off the connection would never make it readable again.
  if (XEventsQueued(display, QueuedAfterFlush) > 0) return;
  WaitForReadableOrEndSignal(ConnectionNumber(display), kLongestXSleepNs);
}

}  // namespace kit
