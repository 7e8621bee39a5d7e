// Frame pacing: the refresh rate of the window's display and PresentFrame,
// which shows the frame at the display's next vertical blank through the
// window system (X Present) or, where it has no way of its own, waits for
// the vertical blank (the web page's animation frame) or for the next
// point on a grid of the refresh period.
#include "core/app_log.h"
#include "core/call_lock.h"
#include "os/os.h"
#include "platform/kit_internal.h"
#include "platform/kit_state.h"
#include "platform/window_system.h"
#include <actionkit.h>

namespace kit {

// Reads the refresh rate of the display the window is on (60 Hz when it
// reports none); called at start and whenever the display may have changed.
// `reported_hz`, when positive, is the rate the window system reported
// itself where SDL's would be stale (a RandR mode change on X11);
// kNoRateReported when it reported a mode without a rate.
void ReadRefreshRate(int reported_hz) {
  RunState& run = Run();
  const int display = Window() != nullptr ? SDL_GetWindowDisplayIndex(Window()) : -1;
  int refresh = 0;
  if (const RefreshRateQuery& query = Settings().refresh_query) {
    refresh = query(display);
  } else if (reported_hz > 0) {
    refresh = reported_hz;
  } else if (reported_hz != kNoRateReported && display >= 0) {
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
  }
  const bool assumed = refresh <= 0;
  if (assumed) refresh = kFallbackRefreshHz;
  const std::int64_t period = 1'000'000'000 / refresh;
  if (period != run.refresh_ns || display != run.refresh_display) {
    if (assumed) {
      LogPrintf("Display %d: no refresh rate reported; %d Hz assumed\n", display, refresh);
    } else {
      LogPrintf("Display %d: %d Hz\n", display, refresh);
    }
  }
  run.refresh_display = display;
  run.refresh_ns = period;
}

namespace {

// How long frames may go without a ProcessMessage before PresentFrame says
// so, once a run: the window's messages, its close button and the end
// signals all wait for the pump.
constexpr std::int64_t kPumpGapToTellNs = 1'000'000'000;

void TellIfNotPumping(RunState& run) {
  if (run.told_not_pumping || !OnWindowThread() || MonotonicNs() - run.pumped_ns <= kPumpGapToTellNs) return;
  run.told_not_pumping = true;
  LogWrite("PresentFrame: ProcessMessage has not been called for a second; the window's messages, its close button "
           "and end signals wait for it\n");
}

}  // namespace

int ShowFrame() {
  const Surface* back = ReadyBackBuffer();
  if (back == nullptr) return -1;  // no run, so no back buffer
  RunState& run = Run();
  TellIfNotPumping(run);
  const KitSettings& settings = Settings();
  if (settings.observer) settings.observer(*back);
  // At the display's own vertical blank where the window system offers it.
  WindowSystem& system = *TheKit()->windowing.system;
  if (Window() != nullptr && system.Present(*back, UnsentChanges(), settings.paced, run.refresh_ns)) {
    ChangesSent();
    return 0;
  }
  if (settings.paced && !system.WaitForVerticalBlank(run.refresh_ns)) {
    // The next vertical blank, on a grid of the display's refresh period.
    // The grid starts at the first frame, which is shown at once.
    const std::int64_t now = MonotonicNs();
    if (run.vblank_anchor_ns == 0) {
      run.vblank_anchor_ns = now;
    } else {
      const std::int64_t next =
          run.vblank_anchor_ns + ((now - run.vblank_anchor_ns) / run.refresh_ns + 1) * run.refresh_ns;
      LendCallLock lend;  // to the upkeep pass (call_lock.h)
      SleepUntilNs(next);
    }
  }
  if (Window() == nullptr) return -1;
  ShowBackBufferChanges();
  return 0;
}

}  // namespace kit
