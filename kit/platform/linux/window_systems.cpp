// Linux: X11 and Wayland through the kit's own code beside SDL, everything
// else (KMS) through SDL alone.
#include "platform/window_system.h"

namespace kit {

std::unique_ptr<WindowSystem> MakeX11WindowSystem(unsigned flags);
std::unique_ptr<VideoPreflight> MakeXPreflight();
std::unique_ptr<WindowSystem> MakeWaylandWindowSystem(unsigned flags);
std::unique_ptr<VideoPreflight> MakeWaylandPreflight();

namespace {

// The look before SDL's video starts, at whichever of the X server and the
// Wayland compositor SDL is to use.
std::unique_ptr<VideoPreflight> MakeLinuxPreflight() {
  if (std::unique_ptr<VideoPreflight> x = MakeXPreflight()) return x;
  return MakeWaylandPreflight();
}

constexpr WindowSystemEntry kTable[] = {
    {"x11", kReportsFocus | kPlainFramebuffer | kHasThreads, MakeX11WindowSystem},
    {"wayland", kReportsFocus | kHasThreads, MakeWaylandWindowSystem},
    {"evdev", kShowsNothing | kHasThreads, MakePlainWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, MakeLinuxPreflight};

}  // namespace kit
