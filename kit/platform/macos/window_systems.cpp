// macOS (not built here: no Apple toolchain; see docs/porting.md): SDL's
// cocoa driver needs nothing beside SDL. It reports focus, so the game
// pauses while another application is in front.
#include "platform/window_system.h"

namespace kit {
namespace {

constexpr WindowSystemEntry kTable[] = {
    {"cocoa", kReportsFocus | kHasThreads, MakePlainWindowSystem},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, nullptr};

}  // namespace kit
