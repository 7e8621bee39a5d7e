// The game's window on the Windows desktop: the input method, DPI awareness
// and the vertical-blank wait (desktop.h), and the system calls behind them.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <dwmapi.h>
#include <imm.h>

#include "os/os.h"
#include "platform/windows/desktop.h"

namespace kit {
namespace {

// The DPI calls are looked up at run time: the newest exist only on recent
// Windows 10, and shcore.dll's only from Windows 8.1. A missing one answers
// "unknown" or false. The awareness contexts and values are the documented
// constants, kept here as plain numbers.
using AwarenessContext = void*;
const AwarenessContext kPerMonitorAwareContext = reinterpret_cast<AwarenessContext>(static_cast<INT_PTR>(-3));
const AwarenessContext kPerMonitorAwareV2Context = reinterpret_cast<AwarenessContext>(static_cast<INT_PTR>(-4));
constexpr int kProcessPerMonitorDpiAware = 2;

// Finds a system function by name, or gives null when the module or the function is missing, so
// callers test the pointer before using it. GetModuleHandleW sees only modules already in the
// process; `load` brings in one that may not be there yet. Nothing frees a module loaded here, so
// the pointer stays good for the life of the process.
template <typename Function>
Function Lookup(const wchar_t* module, const char* name, bool load) {
  HMODULE handle = ::GetModuleHandleW(module);
  if (handle == nullptr && load) handle = ::LoadLibraryW(module);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

DpiAwareness FromAwarenessContext(AwarenessContext context) {
  using GetAwareness = int(WINAPI*)(AwarenessContext);
  // Looked up once, on the first call; a null result is kept as well, so a missing function is not
  // searched for again.
  static const auto get = Lookup<GetAwareness>(L"user32.dll", "GetAwarenessFromDpiAwarenessContext", false);
  if (get == nullptr || context == nullptr) return DpiAwareness::kUnknown;
  // Both per-monitor contexts answer 2, so the result does not tell v2 from the first version. An
  // invalid context answers -1 and falls to the default.
  switch (get(context)) {
    case 0:
      return DpiAwareness::kUnaware;
    case 1:
      return DpiAwareness::kSystem;
    case 2:
      return DpiAwareness::kPerMonitor;
    default:
      return DpiAwareness::kUnknown;
  }
}

class SystemCalls final : public DesktopCalls {
 public:
  bool AssociateInputContext(WindowHandle window, bool on) override {
    return ::ImmAssociateContextEx(reinterpret_cast<HWND>(window), nullptr, on ? IACE_DEFAULT : 0) != FALSE;
  }

  DpiAwareness ProcessDpiAwareness() override {
    using GetContext = AwarenessContext(WINAPI*)();
    static const auto get = Lookup<GetContext>(L"user32.dll", "GetThreadDpiAwarenessContext", false);
    return get != nullptr ? FromAwarenessContext(get()) : DpiAwareness::kUnknown;
  }

  DpiAwareness WindowDpiAwareness(WindowHandle window) override {
    using GetContext = AwarenessContext(WINAPI*)(HWND);
    static const auto get = Lookup<GetContext>(L"user32.dll", "GetWindowDpiAwarenessContext", false);
    return get != nullptr ? FromAwarenessContext(get(reinterpret_cast<HWND>(window))) : DpiAwareness::kUnknown;
  }

  bool RequestDpiAwareness(DpiAwarenessRequest request) override {
    if (request == DpiAwarenessRequest::kShcore) {
      using SetAwareness = HRESULT(WINAPI*)(int);
      // shcore.dll may not be loaded in the process yet, hence `true` here, while the user32.dll
      // lookups pass `false`.
      static const auto set = Lookup<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness", true);
      return set != nullptr && SUCCEEDED(set(kProcessPerMonitorDpiAware));
    }
    using SetContext = BOOL(WINAPI*)(AwarenessContext);
    static const auto set = Lookup<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext", false);
    // kShcore has returned above, so only the two context requests get here. A Windows that has
    // the function but does not know the v2 context refuses it, and the caller can go on to the
    // older one.
    const AwarenessContext context =
        request == DpiAwarenessRequest::kPerMonitorV2 ? kPerMonitorAwareV2Context : kPerMonitorAwareContext;
    return set != nullptr && set(context) != FALSE;
  }

  bool CompositionEnabled() override {
    BOOL on = FALSE;
    return SUCCEEDED(::DwmIsCompositionEnabled(&on)) && on != FALSE;
  }

  bool FlushComposition() override { return SUCCEEDED(::DwmFlush()); }

  std::int64_t NowNs() override { return MonotonicNs(); }
};

const char* AwarenessName(DpiAwareness awareness) {
  switch (awareness) {
    case DpiAwareness::kUnaware:
      return "unaware (Windows stretches it on a scaled display)";
    case DpiAwareness::kSystem:
      return "system-wide";
    case DpiAwareness::kPerMonitor:
      return "per-monitor";
    case DpiAwareness::kUnknown:
      break;
  }
  return "unknown";
}

const char* RequestName(DpiAwarenessRequest request) {
  switch (request) {
    case DpiAwarenessRequest::kPerMonitorV2:
      return "SetProcessDpiAwarenessContext, per-monitor v2";
    case DpiAwarenessRequest::kPerMonitor:
      return "SetProcessDpiAwarenessContext, per-monitor";
    case DpiAwarenessRequest::kShcore:
      return "SetProcessDpiAwareness";
  }
  return "";
}

}  // namespace

// Built on the first call and shared by every later one; the reference holds until the program
// exits.
DesktopCalls& SystemDesktopCalls() {
  static SystemCalls calls;
  return calls;
}

void TurnInputMethodOff(DesktopCalls& calls, WindowHandle window) {
  // A zero handle means no window and is passed over.
  if (window != 0) calls.AssociateInputContext(window, false);
}

void TurnInputMethodOn(DesktopCalls& calls, WindowHandle window) {
  if (window != 0) calls.AssociateInputContext(window, true);
}

std::string DeclarePerMonitorDpiAwareness(DesktopCalls& calls) {
  // Asked first because Windows refuses to change an awareness that is already set. Where the
  // query function is missing the answer is kUnknown, and the requests below are still tried.
  if (calls.ProcessDpiAwareness() == DpiAwareness::kPerMonitor) {
    return "DPI awareness: per-monitor already (the program's manifest)";
  }
  for (const DpiAwarenessRequest request :
       {DpiAwarenessRequest::kPerMonitorV2, DpiAwarenessRequest::kPerMonitor, DpiAwarenessRequest::kShcore}) {
    // The first request granted ends the loop. On Windows 8.1, for example, both context requests
    // find no function and answer false, and then SetProcessDpiAwareness is tried.
    if (calls.RequestDpiAwareness(request)) return std::string("DPI awareness: per-monitor, through ") + RequestName(request);
  }
  return std::string("DPI awareness could not be declared; it stays ") + AwarenessName(calls.ProcessDpiAwareness());
}

std::string DescribeWindowDpiAwareness(DesktopCalls& calls, WindowHandle window) {
  return std::string("Window DPI awareness: ") + AwarenessName(calls.WindowDpiAwareness(window));
}

// Starts from "not real", so each early return leaves Wait answering false and the caller on its
// timer. The probe blocks for up to about four refresh periods when the flushes really wait.
std::string VerticalBlankWait::Choose(std::int64_t refresh_ns) {
  real_ = false;
  refresh_ns_ = refresh_ns;
  instant_in_a_row_ = 0;
  if (!calls_.CompositionEnabled()) {
    return "Vertical blank: desktop composition is off; frames are paced by the timer";
  }
  // A real wait lasts until the next composition: after the first, about a
  // whole refresh period each.
  int long_enough = 0;
  for (int i = 0; i < kProbeFlushes; ++i) {
    const std::int64_t start = calls_.NowNs();
    if (!calls_.FlushComposition()) {
      return "Vertical blank: DwmFlush failed; frames are paced by the timer";
    }
    // At 60 Hz refresh_ns is about 16,666,667, so a flush counts from 8,333,333 ns. The first may
    // start just before a composition and be short: 3, 16, 16 and 16 ms give three long ones, and
    // two are enough.
    if (calls_.NowNs() - start >= refresh_ns / 2) ++long_enough;
  }
  if (long_enough < kProbeLongEnough) {
    return "Vertical blank: DwmFlush returns without waiting; frames are paced by the timer";
  }
  real_ = true;
  return "Vertical blank: DwmFlush, at the desktop's composition";
}

// Depends on Choose having set real_ and refresh_ns_; before that it returns false at once.
bool VerticalBlankWait::Wait(std::string* given_up) {
  if (!real_) return false;
  const std::int64_t start = calls_.NowNs();
  const bool flushed = calls_.FlushComposition();
  // The bound is looser than in Choose because a frame that took most of the period leaves only a
  // short real wait. At 60 Hz it is about 2,083,333 ns; one wait that long clears the count.
  if (flushed && calls_.NowNs() - start >= refresh_ns_ / 8) {
    instant_in_a_row_ = 0;
    return true;
  }
  // A short flush still counts as a wait until the limit: 29 in a row return true and the 30th
  // gives up. A failed flush skips the count and gives up at once.
  if (flushed && ++instant_in_a_row_ < kInstantLimit) return true;
  // Stays off until Choose runs again, so the log line is handed out once; later calls return at
  // the top and leave *given_up alone.
  real_ = false;
  if (given_up != nullptr) {
    *given_up = flushed ? "Vertical blank: DwmFlush stopped waiting; frames are paced by the timer from now on"
                        : "Vertical blank: DwmFlush failed; frames are paced by the timer from now on";
  }
  return false;
}

}  // namespace kit
