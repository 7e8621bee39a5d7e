// The kit against a scripted window system, on SDL's offscreen driver: the
// choice of a window system by driver, the inactive wait of every public
// operation and its call lock, focus lost and back, a close request, the
// window lost to another program, and a fatal window-system failure.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>

#include "core/call_lock.h"
#include "platform/kit_internal.h"
#include "platform/window_system.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/scripted_window_system.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using kit::WindowScript;

TEST(WindowSystemChoice, ADriverNoTableListsIsTakenToReportFocus) {
  // Each driver with the two flags it must have of these.
  constexpr unsigned kAsked = kit::kReportsFocus | kit::kShowsNothing;
  const std::pair<const char*, unsigned> cases[] = {
      {"kmsdrm", kit::kReportsFocus}, {"cocoa", kit::kReportsFocus},     {"no-such-driver", kit::kReportsFocus},
      {nullptr, kit::kReportsFocus},  {"offscreen", kit::kShowsNothing}, {"OFFSCREEN", kit::kShowsNothing},
      {"dummy", kit::kShowsNothing},
  };
  for (const auto& [driver, flags] : cases) {
    const std::unique_ptr<kit::WindowSystem> system = kit::ChooseWindowSystem(driver);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->Flags() & kAsked, flags) << (driver != nullptr ? driver : "(none)");
  }
}

class ScriptedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::UseWindowSystem(kit::ScriptedWindowSystem(script_));
    ASSERT_EQ(InitPlatform(), 0);
  }
  void TearDown() override { EndPlatform(); }

  testing_support::OffscreenKitFolders folders_;
  std::shared_ptr<WindowScript> script_ = std::make_shared<WindowScript>();
};

struct Operation {
  const char* name;
  std::function<void()> call;
  bool waits;  // runs the inactive wait and holds the call lock
};

// Every public operation, EndPlatform last.
std::vector<Operation> EveryOperation() {
  return {
      {"SetProgramName", [] { SetProgramName("Other"); }, true},
      {"ChangeWindowMode", [] { ChangeWindowMode(1); }, true},
      {"InitPlatform", [] { InitPlatform(); }, true},
      {"ProcessMessage", [] { ProcessMessage(); }, true},
      {"LoadImageTiles",
       [] {
         ImageHandle handle = -1;
         LoadImageTiles("no-such-picture.png", 1, 1, 1, 8, 8, &handle);
       },
       true},
      {"SetDrawTarget", [] { SetDrawTarget(kDrawTargetBackBuffer); }, true},
      {"ClearDrawTarget", [] { ClearDrawTarget(); }, true},
      {"DrawImage", [] { DrawImage(0, 0, 1, 0); }, true},
      {"DrawRect", [] { DrawRect(0, 0, 8, 8, 0, 1); }, true},
      {"MakeColor", [] { MakeColor(1, 2, 3); }, false},
      {"PresentFrame", [] { PresentFrame(); }, true},
      {"GetPadState", [] { GetPadState(kInputKeyboard); }, true},
      {"CheckKey", [] { CheckKey(kKeyEscape); }, true},
      {"EndPlatform", [] { EndPlatform(); }, true},
  };
}

TEST_F(ScriptedWindow, EveryOperationButMakeColorWaitsWhileTheWindowIsInactive) {
  kit::SetPresentPacing(false);
  for (const Operation& op : EveryOperation()) {
    SCOPED_TRACE(op.name);
    ASSERT_TRUE(kit::PlatformStarted());
    script_->waits = 0;
    script_->active = false;  // the first wait makes it active again
    op.call();
    EXPECT_EQ(script_->waits > 0, op.waits) << script_->waits << " waits";
    script_->active = true;
  }
}

TEST_F(ScriptedWindow, EveryOperationButMakeColorHoldsTheCallLock) {
  kit::SetPresentPacing(false);
  for (const Operation& op : EveryOperation()) {
    SCOPED_TRACE(op.name);
    std::atomic<bool> held = false, returned = false, blocked = false;
    std::thread other([&] {
      kit::CallGuard guard(kit::TheCallLock());
      held = true;
      // The scripted window system has no upkeep thread: a thread queued at
      // the lock is the one calling the operation.
      testing_support::WaitUntil([&] { return returned || kit::TheCallLock().WaitingThreads() == 1; }, 30s);
      blocked = !returned && kit::TheCallLock().WaitingThreads() == 1;
    });
    while (!held) std::this_thread::yield();
    op.call();
    returned = true;
    other.join();
    EXPECT_EQ(blocked, op.waits);
  }
}

TEST_F(ScriptedWindow, FocusLostAndBackEndsTheWaitAndTheGameGoesOn) {
  script_->on_wait = [](WindowScript& s) {
    if (s.waits == 3) s.active = true;
  };
  script_->active = false;
  EXPECT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(script_->waits, 3);
  EXPECT_EQ(ProcessMessage(), 0);
  EXPECT_EQ(script_->waits, 3) << "an active window is not waited on";
}

// Sees the pump passes in which SDL read its sources: each queues one
// sentinel event behind what it read, which an event watch sees.
class SdlReads {
 public:
  SdlReads() { SDL_AddEventWatch(Seen, this); }
  ~SdlReads() { SDL_DelEventWatch(Seen, this); }
  SdlReads(const SdlReads&) = delete;
  SdlReads& operator=(const SdlReads&) = delete;
  // Whether SDL read its sources since the last call.
  bool TakeRead() { return count_.exchange(0) > 0; }

 private:
  static int SDLCALL Seen(void* self, SDL_Event* event) {
    if (event->type == SDL_POLLSENTINEL) ++static_cast<SdlReads*>(self)->count_;
    return 1;
  }
  std::atomic<int> count_ = 0;
};

// An idle pass leaves SDL's sources unread when the window system can tell
// nothing came, but SDL still reads them at least every
// kSdlReadAtLeastEvery passes, and on every pass while a joypad is
// attached (SDL reads a joypad's state only then); messages SDL queued are
// taken anyway. The screen's mode is looked at on the passes that read.
TEST_F(ScriptedWindow, SdlReadsItsSourcesWhenMessagesMayHaveComeAJoypadIsAttachedOrAfterAFewIdlePasses) {
  constexpr int kEvery = kit::kSdlReadAtLeastEvery;
  constexpr int kPasses = 4 * kEvery;
  struct Case {
    const char* what;
    bool messages_may_wait;
    bool joypad;
    bool every_pass;  // else: at least every kEvery passes, and no more often
  };
  const Case cases[] = {
      {"messages may have come", true, false, true},
      {"nothing came", false, false, false},
      {"nothing came, a joypad attached", false, true, true},
  };
  SdlReads reads;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int pad = -1;
    if (c.joypad) {
      ASSERT_GE(pad = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0), 0);
    }
    script_->messages_may_wait = c.messages_may_wait;
    for (int i = 0; i < kEvery; ++i) ASSERT_EQ(ProcessMessage(), 0);  // the joypad's arrival taken
    reads.TakeRead();
    int read_count = 0, unread_run = 0, longest_unread_run = 0;
    for (int i = 0; i < kPasses; ++i) {
      const int looks = script_->screen_looks;
      ASSERT_EQ(ProcessMessage(), 0);
      const bool read = reads.TakeRead();
      EXPECT_EQ(script_->screen_looks - looks, read ? 1 : 0) << "pass " << i;
      if (read) {
        ++read_count;
        unread_run = 0;
      } else {
        longest_unread_run = std::max(longest_unread_run, ++unread_run);
      }
    }
    if (c.every_pass) {
      EXPECT_EQ(read_count, kPasses);
    } else {
      EXPECT_LT(longest_unread_run, kEvery) << "SDL was left unread for longer than " << kEvery << " passes";
      EXPECT_LE(read_count, kPasses / kEvery) << "idle passes read SDL's sources more often than needed";
    }
    if (c.joypad) {
      ASSERT_EQ(SDL_JoystickDetachVirtual(pad), 0);
    }
  }
  // A message already queued is taken by the next pass, read or not.
  script_->messages_may_wait = false;
  for (int i = 0; i < kEvery; ++i) ASSERT_EQ(ProcessMessage(), 0);
  WindowScript::RequestClose();
  EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(ScriptedWindow, CloseRequestWhileInactiveEndsTheWait) {
  script_->on_wait = [](WindowScript&) { WindowScript::RequestClose(); };
  script_->active = false;
  EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_EQ(script_->waits, 1);
  EXPECT_EQ(ProcessMessage(), -1);
}

TEST_F(ScriptedWindow, WindowLostToAnotherProgramEndsTheGameWithALogLine) {
  script_->lost = true;
  EXPECT_EQ(ProcessMessage(), -1);
  EXPECT_TRUE(testing_support::LogContains(folders_.work() / "AppLog.txt",
                                           "The window was destroyed by another program"));
}

// The death tests' child is forked from the test, whose platform it shares;
// the shut-down at exit belongs to the process that started it, so the
// child starts its own (its second-copy lock elsewhere: the test's, which
// the child shares, stays held by the test).
void StartAgainInThisProcess(const std::filesystem::path& lock_folder) {
  EndPlatform();
  kit::UseInstanceLockFolder(lock_folder.string());
  if (InitPlatform() != 0) std::_Exit(4);
}

// A program that leaves main (here: exit) with the platform started and its
// window in the background is shut down at once: the shut-down at exit
// runs no inactive wait, which would hold the process until someone made
// the window active again. (A wait here ends the process with 3.)
TEST_F(ScriptedWindow, LeavingWithTheWindowInactiveEndsAtOnceWithACompleteLog) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        StartAgainInThisProcess(folders_.work());
        script_->on_wait = [](WindowScript&) { std::_Exit(3); };
        script_->active = false;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const auto log = folders_.work() / "AppLog.txt";
  EXPECT_TRUE(testing_support::LogContains(log, "The program ended without EndPlatform"));
  EXPECT_TRUE(testing_support::LogEndsWithEmptyMemoryReport(log));
}

// Left from another thread than InitPlatform's: the window cannot be closed
// from there, but the log ends as every run's does, with the refusals it
// only counted.
TEST_F(ScriptedWindow, LeavingFromAnotherThreadEndsTheLogWithTheRefusalCounts) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        StartAgainInThisProcess(folders_.work());
        for (int i = 0; i < 5; ++i) SetDrawTarget(7);
        std::thread([] { std::exit(0); }).join();
      },
      ::testing::ExitedWithCode(0), "");
  const auto log = folders_.work() / "AppLog.txt";
  EXPECT_TRUE(testing_support::LogContains(log, "2 more SetDrawTarget calls with an unknown draw target were refused"));
  EXPECT_TRUE(testing_support::LogContains(log, "Platform shut down"));
}

TEST_F(ScriptedWindow, FatalWindowSystemFailureEndsTheProcessWithTheLogsLastLines) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        {
          std::lock_guard lock(script_->mutex);
          script_->fatal = "the scripted window system failed";
        }
        ProcessMessage();
      },
      ::testing::ExitedWithCode(255), "");
  const auto log = folders_.work() / "AppLog.txt";
  EXPECT_TRUE(testing_support::LogContains(log, "Fatal: the scripted window system failed"));
  EXPECT_TRUE(testing_support::LogContains(log, "Platform shut down"));
}

}  // namespace
