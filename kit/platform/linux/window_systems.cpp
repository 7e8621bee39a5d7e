// Linux: X11 through the kit's own X code beside SDL, everything else
// (SDL's Wayland, KMS) through SDL alone.
#include "platform/window_system.h"

namespace kit {

std::unique_ptr<WindowSystem> MakeX11WindowSystem(unsigned flags);
std::unique_ptr<VideoPreflight> MakeXPreflight();

namespace {

constexpr WindowSystemEntry kTable[] = {
    {"x11", kReportsFocus | kPlainFramebuffer | kHasThreads, MakeX11WindowSystem},
    {"wayland", kReportsFocus | kHasThreads, MakePlainWindowSystem},
    {"evdev", kShowsNothing | kHasThreads, MakePlainWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, MakeXPreflight};

}  // namespace kit
