// Windows: SDL's windows driver needs nothing beside SDL; the operating
// system's wait (os/windows/) wakes for the window's messages.
#include "video/window_system.h"

namespace kit {
namespace {

constexpr WindowSystemEntry kTable[] = {
    {"windows", kReportsFocus | kPlainFramebuffer | kHasThreads, MakePlainWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, nullptr};

}  // namespace kit
