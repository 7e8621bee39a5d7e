// The message pump's answers around the window's life, and the refresh rate
// that paces frames as the display changes (SDL's offscreen driver).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/refusals.h"
#include "input/pad_state.h"

#include "platform/kit_internal.h"
#include <actionkit.h>
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedChdir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class WindowPump : public ::testing::Test {
 protected:
  void TearDown() override {
    EndPlatform();
    kit::SetRefreshRateQuery({});
  }

  testing_support::OffscreenKitFolders folders_;
};

TEST_F(WindowPump, SaysMinusOneFromEndPlatformUntilTheNextStart) {
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(ProcessMessage(), 0);
  // The game ended by a key of its own, not by the window: nothing told the
  // pump to say -1 before the window went.
  ASSERT_EQ(EndPlatform(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessage(), -1) << "call " << i;
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_EQ(ProcessMessage(), 0);
}

// Before InitPlatform nothing is started: the pump, the draw target and the
// input reads answer -1 and start nothing (a loop that forgot the start
// ends at once instead of spinning); the next start's log counts them.
TEST_F(WindowPump, CallsBeforeTheStartAnswerMinusOneAndAreCounted) {
  kit::LogRefusalCounts();  // earlier tests' refusals: the count is this test's
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ProcessMessage(), -1);
    EXPECT_EQ(SetDrawTarget(kDrawTargetBackBuffer), -1);
    EXPECT_EQ(GetPadState(0x1001), -1);
    EXPECT_EQ(CheckKey(kKeyEscape), -1);
  }
  EXPECT_FALSE(kit::InputStarted());
  ASSERT_EQ(InitPlatform(), 0);
  // The three logged ones are the first loop's ProcessMessage, SetDrawTarget
  // and GetPadState; the count names what it counted, the most first.
  EXPECT_TRUE(testing_support::LogContains(folders_.work() / "AppLog.txt",
                                           "17 more calls (CheckKey 5, GetPadState 4, ProcessMessage 4, SetDrawTarget 4) "
                                           "made while the platform was not started were refused"));
}

#ifndef _WIN32
// Standard error, sent to a file for as long as the object lives.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::filesystem::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorToFile() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  std::string Text() const { return testing_support::ReadFile(file_); }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

// While no log is open, before InitPlatform and after EndPlatform, the
// program's mistakes are told on standard error, not lost; nothing is
// written into the log once EndPlatform has closed it.
TEST_F(WindowPump, MistakesWhileNoLogIsOpenAreToldOnStandardError) {
  kit::LogRefusalCounts();  // earlier tests' refusals: the counts are this test's
  const std::string folder = folders_.work().string();
  struct Mistake {
    const char* name;
    std::function<int()> call;
    std::string told;
  };
  const Mistake mistakes[] = {
      {"SetDrawTarget", [] { return SetDrawTarget(kDrawTargetBackBuffer); },
       "SetDrawTarget was called while the platform is not started\n"},
      {"CheckKey", [] { return CheckKey(kKeyEscape); }, "CheckKey was called while the platform is not started\n"},
      {"LoadImageTiles",
       [] {
         ImageHandle handle = -1;
         return LoadImageTiles("court.bmp", 1, 1, 1, 8, 8, &handle);
       },
       "Picture court.bmp cannot be opened (No such file or directory, in " + folder + ")\n"},
  };
  TempDir errors;
  for (const bool after_end : {false, true}) {
    SCOPED_TRACE(after_end ? "after EndPlatform" : "before InitPlatform");
    if (after_end) {
      ASSERT_EQ(InitPlatform(), 0);
      ASSERT_EQ(EndPlatform(), 0);
      kit::LogRefusalCounts();
    }
    const std::string log_before = testing_support::ReadFile(folders_.work() / "AppLog.txt");
    StandardErrorToFile captured(errors / "stderr.txt");
    for (const Mistake& m : mistakes) {
      EXPECT_EQ(m.call(), -1) << m.name;
      EXPECT_TRUE(captured.Text().ends_with(m.told)) << m.name << ":\n" << captured.Text();
    }
    EXPECT_EQ(testing_support::ReadFile(folders_.work() / "AppLog.txt"), log_before) << "written into a closed log";
  }
}
#endif

// With no window, before InitPlatform and after EndPlatform, every drawing
// operation answers -1 and draws nothing (the pictures loaded before the
// start among them); none may reach for a run that is not there.
TEST_F(WindowPump, DrawingWithNoRunAnswersMinusOne) {
  std::filesystem::copy_file(testing_support::SourceDir() / "assets" / "kage.bmp", folders_.work() / "kage.bmp");
  ImageHandle loaded = -1;
  ASSERT_EQ(LoadImageTiles("kage.bmp", 1, 1, 1, 64, 64, &loaded), 0) << "loaded before the start";
  struct Call {
    const char* name;
    int (*call)(ImageHandle handle);
  };
  const Call calls[] = {
      {"SetDrawTarget", [](ImageHandle) { return SetDrawTarget(kDrawTargetBackBuffer); }},
      {"ClearDrawTarget", [](ImageHandle) { return ClearDrawTarget(); }},
      {"DrawImage", [](ImageHandle handle) { return DrawImage(0, 0, handle, 0); }},
      {"DrawRect", [](ImageHandle) { return DrawRect(0, 0, 8, 8, 0, 1); }},
      {"DrawRect outline", [](ImageHandle) { return DrawRect(0, 0, 8, 8, 0, 0); }},
      {"PresentFrame", [](ImageHandle) { return PresentFrame(); }},
  };
  for (const Call& c : calls) EXPECT_EQ(c.call(loaded), -1) << c.name << " before InitPlatform";
  ASSERT_EQ(InitPlatform(), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackBuffer), 0);
  ASSERT_EQ(DrawImage(0, 0, loaded, 0), 0) << "the picture loaded before the start draws in the run";
  ASSERT_EQ(EndPlatform(), 0);
  for (const Call& c : calls) EXPECT_EQ(c.call(loaded), -1) << c.name << " after EndPlatform";
}

// DrawImage with a handle no picture was ever loaded under or one of a
// picture EndPlatform released, SetDrawTarget with an unknown target: each
// answers -1; the first three of a kind are logged, the rest counted at
// the end of the run.
TEST_F(WindowPump, RefusedHandlesAndTargetsAreLoggedThriceThenCounted) {
  std::filesystem::copy_file(testing_support::SourceDir() / "assets" / "kage.bmp", folders_.work() / "kage.bmp");
  ASSERT_EQ(InitPlatform(), 0);
  ImageHandle released = -1;
  ASSERT_EQ(LoadImageTiles("kage.bmp", 1, 1, 1, 320, 120, &released), 0);
  ASSERT_EQ(EndPlatform(), 0);
  ASSERT_EQ(InitPlatform(), 0);
  const ImageHandle never = released + 1000;
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(DrawImage(0, 0, released, 0), -1);
    EXPECT_EQ(DrawImage(0, 0, never, 0), -1);
    EXPECT_EQ(SetDrawTarget(7), -1);
  }
  ASSERT_EQ(EndPlatform(), 0);
  const auto lines = testing_support::LogLines(folders_.work() / "AppLog.txt");
  const std::string released_line = "DrawImage: handle " + std::to_string(released) + " names a picture released by EndPlatform";
  const std::string never_line = "DrawImage: handle " + std::to_string(never) + " was never given by LoadImageTiles";
  const std::string target_line = "SetDrawTarget: 7 is no draw target (-2 is the back buffer, -4 the window)";
  const std::string counted = " (further ones are only counted)";
  const struct {
    std::string line;
    int times;
  } expected[] = {
      {released_line, 2},
      {released_line + counted, 1},
      {"2 more DrawImage calls with a handle of a picture released by EndPlatform were refused", 1},
      {never_line, 2},
      {never_line + counted, 1},
      {"2 more DrawImage calls with a handle no picture was ever loaded under were refused", 1},
      {target_line, 2},
      {target_line + counted, 1},
      {"2 more SetDrawTarget calls with an unknown draw target were refused", 1},
  };
  for (const auto& e : expected) EXPECT_EQ(std::count(lines.begin(), lines.end(), e.line), e.times) << e.line;
}

SDL_Event DisplayEvent() {
  SDL_Event event{};
  event.type = SDL_DISPLAYEVENT;
  event.display.display = 0;
  event.display.event = SDL_DISPLAYEVENT_CONNECTED;
  return event;
}

SDL_Event WindowDisplayChanged() {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = SDL_GetWindowID(kit::Window());
  event.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
  event.window.data1 = 0;
  return event;
}

TEST_F(WindowPump, RefreshRateIsReadAgainOnEveryDisplayChange) {
  int reported = 75;
  kit::SetRefreshRateQuery([&](int) { return reported; });
  ASSERT_EQ(InitPlatform(), 0);
  EXPECT_EQ(kit::FramePeriodNs(), 1'000'000'000 / 75);

  struct Change {
    const char* what;
    SDL_Event (*event)();
    int reported;
    int paced_hz;  // 60 where the display reports no rate
  };
  const Change changes[] = {
      {"display event", DisplayEvent, 144, 144},
      {"window moved to another display", WindowDisplayChanged, 50, 50},
      {"display event, no rate reported", DisplayEvent, 0, 60},
      {"window moved, no rate reported", WindowDisplayChanged, 0, 60},
      {"window moved back", WindowDisplayChanged, 120, 120},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    reported = change.reported;
    SDL_Event event = change.event();
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    ASSERT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(kit::FramePeriodNs(), 1'000'000'000 / change.paced_hz);
  }
}

}  // namespace
