// A stand-in for the system calls behind the game's window on the Windows
// desktop (kit/platform/windows/desktop.h): it records each call, with the window
// it was made on, and answers as a test sets it up. Its clock moves only
// when a flush "waits".
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/windows/desktop.h"

namespace testing_support {

using kit::DpiAwareness;
using kit::DpiAwarenessRequest;

constexpr std::int64_t kStandInPeriod = 16'666'667;  // 60 Hz

class StandInDesktop final : public kit::DesktopCalls {
 public:
  std::vector<std::string> calls;
  DpiAwareness process = DpiAwareness::kUnaware;
  std::set<DpiAwarenessRequest> accepted;
  bool composition = true;
  bool flush_fails = false;
  // How long each flush lasts; the last one repeats.
  std::deque<std::int64_t> flush_ns{kStandInPeriod};
  int flushes = 0;

  bool AssociateInputContext(kit::WindowHandle window, bool on) override {
    calls.push_back("ImmAssociateContextEx(" + std::to_string(window) + (on ? ", IACE_DEFAULT)" : ", 0)"));
    return true;
  }
  DpiAwareness ProcessDpiAwareness() override {
    calls.push_back("GetThreadDpiAwarenessContext");
    return process;
  }
  DpiAwareness WindowDpiAwareness(kit::WindowHandle window) override {
    calls.push_back("GetWindowDpiAwarenessContext(" + std::to_string(window) + ")");
    return process;
  }
  bool RequestDpiAwareness(DpiAwarenessRequest request) override {
    const char* names[] = {"SetProcessDpiAwarenessContext(V2)", "SetProcessDpiAwarenessContext(V1)",
                           "SetProcessDpiAwareness"};
    calls.push_back(names[static_cast<int>(request)]);
    if (accepted.count(request) == 0) return false;
    process = DpiAwareness::kPerMonitor;
    return true;
  }
  bool CompositionEnabled() override {
    calls.push_back("DwmIsCompositionEnabled");
    return composition;
  }
  bool FlushComposition() override {
    ++flushes;
    now_ += flush_ns.front();
    if (flush_ns.size() > 1) flush_ns.pop_front();
    return !flush_fails;
  }
  std::int64_t NowNs() override { return now_; }

 private:
  std::int64_t now_ = 1'000'000'000;
};

}  // namespace testing_support
