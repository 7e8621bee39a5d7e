// Windows: SDL's windows driver with the Windows window system beside it
// (windows_window_system.cpp: the window class, DPI awareness, the input
// method and the DwmFlush wait); the operating system's wait (os/windows/)
// wakes for the window's messages.
#include "platform/window_system.h"

namespace kit {

std::unique_ptr<WindowSystem> MakeWindowsWindowSystem(unsigned flags);
std::unique_ptr<VideoPreflight> MakeWindowsPreflight();

namespace {

constexpr WindowSystemEntry kTable[] = {
    {"windows", kReportsFocus | kPlainFramebuffer | kHasThreads, MakeWindowsWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, MakeWindowsPreflight};

}  // namespace kit
