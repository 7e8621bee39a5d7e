// The choice of the window system and what every one of them does alike;
// see window_system.h.
#include "platform/window_system.h"

#include "os/os.h"

namespace kit {
namespace {

// Where the window system has no connection the kit can watch, the wait
// looks again this often.
constexpr std::int64_t kUnwatchedSleepNs = 10'000'000;

// After every platform's own entries. A driver no table lists is taken to
// report focus: on one that does not, the game would run while another
// window is in front, a smaller harm than never pausing where it should
// (as macOS's cocoa or KMS would if taken to be always focused).
constexpr WindowSystemEntry kSharedEntries[] = {
    {"offscreen", kShowsNothing | kPlainFramebuffer | kHasThreads, MakePlainWindowSystem},
    {"dummy", kShowsNothing | kHasThreads, MakePlainWindowSystem},
    {nullptr, kReportsFocus | kHasThreads, MakePlainWindowSystem},
};

const WindowSystemEntry* Find(std::span<const WindowSystemEntry> table, const char* driver) {
  for (const WindowSystemEntry& entry : table) {
    if (entry.driver == nullptr || (driver != nullptr && SDL_strcasecmp(entry.driver, driver) == 0)) return &entry;
  }
  return nullptr;
}

}  // namespace

void WindowSystem::WaitForMessages() {
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || EndSignalTaken()) return;
  // On Windows the operating system's wait also wakes for the window's
  // messages (os/windows/).
  WaitForReadableOrEndSignal(-1, kUnwatchedSleepNs);
}

bool WindowSystem::Active(Uint32 sdl_flags) {
  return !Has(kReportsFocus) || (sdl_flags & SDL_WINDOW_INPUT_FOCUS) != 0;
}

std::unique_ptr<VideoPreflight> MakeVideoPreflight() {
  const auto make = kThisPlatformWindowing.make_preflight;
  return make != nullptr ? make() : nullptr;
}

const WindowSystemEntry& WindowSystemEntryFor(const char* driver) {
  if (const WindowSystemEntry* own = Find(kThisPlatformWindowing.table, driver)) return *own;
  return *Find(kSharedEntries, driver);
}

std::unique_ptr<WindowSystem> ChooseWindowSystem(const char* driver) {
  const WindowSystemEntry& entry = WindowSystemEntryFor(driver);
  return entry.make(entry.flags);
}

}  // namespace kit
