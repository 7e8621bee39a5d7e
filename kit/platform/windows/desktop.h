// The game's window on the Windows desktop: its input method, its DPI
// awareness and the wait for the display's vertical blank.
//
// Every system call made here goes through DesktopCalls, one member per
// call, so that tests can stand in for the system and see which calls are
// made, in which order, on which window: what Wine cannot show (it has no
// input-method context and reports every window per-monitor aware, and its
// DwmFlush returns at once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kit {

// A window handle (HWND) as a number, so that no Windows header is needed.
using WindowHandle = std::intptr_t;

enum class DpiAwareness {
  kUnknown,     // the call is missing (older Windows) or failed
  kUnaware,     // Windows stretches the window on a scaled display
  kSystem,      // stretched on a monitor whose scale differs from the first's
  kPerMonitor,  // one screen pixel per window pixel on every monitor
};

enum class DpiAwarenessRequest {
  kPerMonitorV2,  // SetProcessDpiAwarenessContext, Windows 10 1703 on
  kPerMonitor,    // the same call with the first per-monitor context, 1607 on
  kShcore,        // SetProcessDpiAwareness (shcore.dll), Windows 8.1 on
};

class DesktopCalls {
 public:
  virtual ~DesktopCalls() = default;

  // ImmAssociateContextEx(window, nullptr, flags): with `on` false no
  // input context (flags 0), so the input method is off for the window;
  // with `on` true the system's default one again (IACE_DEFAULT).
  virtual bool AssociateInputContext(WindowHandle window, bool on) = 0;

  // The process's awareness as its threads get it (GetThreadDpiAwarenessContext).
  virtual DpiAwareness ProcessDpiAwareness() = 0;
  // The awareness Windows gives `window` (GetWindowDpiAwarenessContext).
  virtual DpiAwareness WindowDpiAwareness(WindowHandle window) = 0;
  // Declares per-monitor awareness in one of the ways; false when the call
  // is missing or refused.
  virtual bool RequestDpiAwareness(DpiAwarenessRequest request) = 0;

  // DwmIsCompositionEnabled: false when it is off or cannot be asked.
  virtual bool CompositionEnabled() = 0;
  // DwmFlush: waits for the desktop's next composition, which happens at
  // the display's vertical blank. False when it failed.
  virtual bool FlushComposition() = 0;
  // The monotonic clock, in nanoseconds.
  virtual std::int64_t NowNs() = 0;
};

// The system's own calls.
DesktopCalls& SystemDesktopCalls();

// --- the input method ----------------------------------------------------------------

// Off for `window`: called once it exists and whenever it gains the focus
// (a window that gets the focus may get its input context back).
void TurnInputMethodOff(DesktopCalls& calls, WindowHandle window);
// Back on for `window`, at the end, before it is destroyed.
void TurnInputMethodOn(DesktopCalls& calls, WindowHandle window);

// --- DPI awareness ----------------------------------------------------------------------

// Makes the process per-monitor DPI aware before its window is made, unless
// it is already (the program's manifest says so): the newest way first,
// then the older ones. Returns a line for the log saying what it is now.
std::string DeclarePerMonitorDpiAwareness(DesktopCalls& calls);
// A line for the log saying how Windows scales `window`.
std::string DescribeWindowDpiAwareness(DesktopCalls& calls, WindowHandle window);

// --- the vertical blank ------------------------------------------------------------------

// Waits for the display's vertical blank with DwmFlush where the desktop
// composes at it; where it does not, or DwmFlush answers at once without
// waiting (as under Wine), the caller keeps its own timer on a grid of the
// refresh period.
class VerticalBlankWait {
 public:
  explicit VerticalBlankWait(DesktopCalls& calls) : calls_(calls) {}

  // Decides between DwmFlush and the timer for a display refreshing every
  // `refresh_ns`: composition must be on and a few flushes must really
  // wait. Returns the log line saying which is used and why.
  std::string Choose(std::int64_t refresh_ns);
  // Whether the real wait is in use.
  bool Real() const { return real_; }
  // Waits for the next vertical blank. False when the real wait is not (or
  // no longer) in use: the caller waits on its timer. When the real wait
  // fails, or keeps returning at once, it is given up and *given_up (when
  // not null) gets the log line saying so.
  bool Wait(std::string* given_up);

  // How many flushes the choice makes, how many of them must last at least
  // half a refresh period, and after how many flushes in a row shorter than
  // an eighth of one the real wait is given up.
  static constexpr int kProbeFlushes = 4;
  static constexpr int kProbeLongEnough = 2;
  static constexpr int kInstantLimit = 30;

 private:
  DesktopCalls& calls_;
  bool real_ = false;
  std::int64_t refresh_ns_ = 0;
  int instant_in_a_row_ = 0;
};

}  // namespace kit
