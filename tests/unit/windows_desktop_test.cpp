// The game's window on the Windows desktop (kit/platform/windows/desktop.h)
// through a stand-in for the system's calls: which calls are made, in which
// order, and what is chosen from their answers. Wine cannot show these: it
// has no input-method context, reports every window per-monitor aware and
// answers DwmFlush at once.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/windows/desktop.h"
#include "tests/support/windows_stand_in_desktop.h"

namespace {

using kit::DpiAwareness;
using kit::DpiAwarenessRequest;
using kit::VerticalBlankWait;

using testing_support::StandInDesktop;
using testing_support::kStandInPeriod;
constexpr std::int64_t kPeriod = kStandInPeriod;

// The process is made per-monitor aware the newest way the system takes,
// and left alone when its manifest did it already.
TEST(WindowsDpiAwareness, DeclaredTheNewestWayTheSystemTakes) {
  struct Case {
    const char* what;
    DpiAwareness before;
    std::set<DpiAwarenessRequest> accepted;
    std::vector<std::string> calls;
    const char* line;
  };
  const std::vector<std::string> all_three{"GetThreadDpiAwarenessContext", "SetProcessDpiAwarenessContext(V2)",
                                           "SetProcessDpiAwarenessContext(V1)", "SetProcessDpiAwareness"};
  const Case cases[] = {
      {"the manifest declared it", DpiAwareness::kPerMonitor, {}, {"GetThreadDpiAwarenessContext"},
       "DPI awareness: per-monitor already (the program's manifest)"},
      {"Windows 10 1703 on", DpiAwareness::kUnaware, {DpiAwarenessRequest::kPerMonitorV2, DpiAwarenessRequest::kShcore},
       {"GetThreadDpiAwarenessContext", "SetProcessDpiAwarenessContext(V2)"},
       "DPI awareness: per-monitor, through SetProcessDpiAwarenessContext, per-monitor v2"},
      {"Windows 10 1607", DpiAwareness::kUnaware, {DpiAwarenessRequest::kPerMonitor},
       {"GetThreadDpiAwarenessContext", "SetProcessDpiAwarenessContext(V2)", "SetProcessDpiAwarenessContext(V1)"},
       "DPI awareness: per-monitor, through SetProcessDpiAwarenessContext, per-monitor"},
      {"Windows 8.1", DpiAwareness::kUnknown, {DpiAwarenessRequest::kShcore}, all_three,
       "DPI awareness: per-monitor, through SetProcessDpiAwareness"},
      {"nothing takes it", DpiAwareness::kSystem, {}, [&] {
         auto calls = all_three;
         calls.push_back("GetThreadDpiAwarenessContext");
         return calls;
       }(),
       "DPI awareness could not be declared; it stays system-wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInDesktop desktop;
    desktop.process = c.before;
    desktop.accepted = c.accepted;
    EXPECT_EQ(kit::DeclarePerMonitorDpiAwareness(desktop), c.line);
    EXPECT_EQ(desktop.calls, c.calls);
  }
}

// DwmFlush is used only where composition is on and its waits last; else
// the timer, with the reason in the log line.
TEST(WindowsVerticalBlank, RealWaitChosenOnlyWhereFlushesWait) {
  struct Case {
    const char* what;
    bool composition;
    bool flush_fails;
    std::deque<std::int64_t> flush_ns;
    bool real;
    int flushes;
    const char* line;
  };
  const Case cases[] = {
      {"composition off", false, false, {kPeriod}, false, 0,
       "Vertical blank: desktop composition is off; frames are paced by the timer"},
      {"DwmFlush fails", true, true, {kPeriod}, false, 1,
       "Vertical blank: DwmFlush failed; frames are paced by the timer"},
      {"DwmFlush answers at once, as under Wine", true, false, {2'000}, false, VerticalBlankWait::kProbeFlushes,
       "Vertical blank: DwmFlush returns without waiting; frames are paced by the timer"},
      {"one slow return among instant ones", true, false, {2'000, kPeriod, 2'000}, false,
       VerticalBlankWait::kProbeFlushes, "Vertical blank: DwmFlush returns without waiting; frames are paced by the timer"},
      {"a real composition, the first wait short", true, false, {3'000'000, kPeriod}, true,
       VerticalBlankWait::kProbeFlushes, "Vertical blank: DwmFlush, at the desktop's composition"},
      {"a real composition with late returns", true, false, {kPeriod / 2, 2'000, kPeriod / 2 + 1, 2'000}, true,
       VerticalBlankWait::kProbeFlushes, "Vertical blank: DwmFlush, at the desktop's composition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInDesktop desktop;
    desktop.composition = c.composition;
    desktop.flush_fails = c.flush_fails;
    desktop.flush_ns = c.flush_ns;
    VerticalBlankWait wait(desktop);
    EXPECT_EQ(wait.Choose(kPeriod), c.line);
    EXPECT_EQ(wait.Real(), c.real);
    EXPECT_EQ(desktop.flushes, c.flushes);
    // A frame flushes once with the real wait, never with the timer.
    const int before = desktop.flushes;
    desktop.flush_ns = {kPeriod};
    EXPECT_EQ(wait.Wait(nullptr), c.real);
    EXPECT_EQ(desktop.flushes - before, c.real ? 1 : 0);
  }
}

// The real wait is given up, with a log line, once DwmFlush fails or keeps
// returning at once; a frame that was late (a short wait now and then) does
// not give it up.
TEST(WindowsVerticalBlank, GivenUpWhenFlushFailsOrStopsWaiting) {
  StandInDesktop desktop;
  VerticalBlankWait wait(desktop);
  ASSERT_TRUE(wait.Choose(kPeriod).find("DwmFlush, at") != std::string::npos);
  std::string line;
  desktop.flush_ns = {1'000};
  for (int frame = 1; frame < VerticalBlankWait::kInstantLimit; ++frame) ASSERT_TRUE(wait.Wait(&line)) << frame;
  desktop.flush_ns = {kPeriod};
  ASSERT_TRUE(wait.Wait(&line)) << "one full wait starts the count again";
  desktop.flush_ns = {1'000};
  for (int frame = 1; frame < VerticalBlankWait::kInstantLimit; ++frame) ASSERT_TRUE(wait.Wait(&line)) << frame;
  EXPECT_TRUE(line.empty());
  EXPECT_FALSE(wait.Wait(&line));
  EXPECT_EQ(line, "Vertical blank: DwmFlush stopped waiting; frames are paced by the timer from now on");
  EXPECT_FALSE(wait.Real());
  const int flushes = desktop.flushes;
  EXPECT_FALSE(wait.Wait(&line));
  EXPECT_EQ(desktop.flushes, flushes) << "flushed after giving up";

  StandInDesktop failing;
  VerticalBlankWait failing_wait(failing);
  ASSERT_TRUE(failing_wait.Choose(kPeriod).find("DwmFlush, at") != std::string::npos);
  failing.flush_fails = true;
  EXPECT_FALSE(failing_wait.Wait(&line));
  EXPECT_EQ(line, "Vertical blank: DwmFlush failed; frames are paced by the timer from now on");
}

}  // namespace
