// Linux: X11 and Wayland through the kit's own code beside SDL, everything
// else (KMS) through SDL alone.
#include "platform/window_system.h"

namespace kit {

std::unique_ptr<WindowSystem> MakeX11WindowSystem(unsigned flags);
std::unique_ptr<VideoPreflight> MakeXPreflight();
std::unique_ptr<WindowSystem> MakeWaylandWindowSystem(unsigned flags);

namespace {

constexpr WindowSystemEntry kTable[] = {
    {"x11", kReportsFocus | kPlainFramebuffer | kHasThreads, MakeX11WindowSystem},
    {"wayland", kReportsFocus | kHasThreads, MakeWaylandWindowSystem},
    {"evdev", kShowsNothing | kHasThreads, MakePlainWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, MakeXPreflight};

}  // namespace kit
