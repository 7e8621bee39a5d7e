// A program that leaves main without EndPlatform, after a start that worked
// or one that failed: it ends with 0, never a crash at exit, and its log
// ends with the memory report.
#include <signal.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

struct ExitCase {
  const char* name;
  const char* driver;         // SDL_VIDEODRIVER for the program
  const char* expected_line;  // in the log
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramExit, EndsWithZeroAndACompleteLog) {
  const ExitCase& c = GetParam();
  TempDir work;
  TempDir runtime;
  ChildProcess program({ACTIONDEMO_EXIT_PROBE_PATH, (SourceDir() / "examples/hello/ball.png").string()},
                       {.cwd = work.path(),
                        .env = {{"SDL_VIDEODRIVER", c.driver}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
                        .quiet = true});
  const std::optional<int> code = program.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0);
  const std::string log = ReadFile(work / "AppLog.txt");
  EXPECT_NE(log.find(c.expected_line), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("\tTotal size:0(0.000kb)  Alloc num:0\r\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramExit,
    ::testing::Values(ExitCase{"StartFailedPictureLoadedAnyway", "no_such_driver", "The display could not be opened"},
                      ExitCase{"StartedAndNeverEnded", "offscreen", "The program ended without EndPlatform"}),
    [](const auto& info) { return std::string(info.param.name); });

// A loop that never calls ProcessMessage never learns of an end signal; a
// second one, a second or more after the first while it is still untold,
// ends the process by the signal's own default action, after a line in the
// log. PresentFrame has said, once, that ProcessMessage was not called for
// a second.
TEST(ProgramNeverPumping, ASecondEndSignalEndsItByThatSignal) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction inherited {};
    ::sigaction(c.signal, nullptr, &inherited);
    if (inherited.sa_handler == SIG_IGN) {
      ADD_FAILURE() << c.name << " is ignored here (nohup?), and so in the program: this case cannot be run";
      continue;
    }
    TempDir work;
    TempDir runtime;
    ChildProcess program({ACTIONDEMO_LOOP_PROBE_PATH, "never-pumps"},
                         {.cwd = work.path(),
                          .env = {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
                          .quiet = true});
    const auto log = work / "AppLog.txt";
    const std::string told = "PresentFrame: ProcessMessage has not been called for a second; the window's messages, "
                             "its close button and end signals wait for it";
    ASSERT_TRUE(WaitUntil([&] { return LogContains(log, told) || !program.Running(); }, std::chrono::seconds(20)))
        << ReadFile(log);
    ASSERT_TRUE(program.Running()) << ReadFile(log);
    program.Signal(c.signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_TRUE(program.Running()) << "one end signal ended a program that was never told of it";
    program.Signal(c.signal);
    EXPECT_EQ(program.Wait(std::chrono::seconds(10)), -c.signal) << ReadFile(log);
    const auto lines = LogLines(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1) << ReadFile(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("A second end signal (") + c.name +
                             ") came before ProcessMessage had told the program of the first: the process ends by it now"),
              1)
        << ReadFile(log);
  }
}

// Two end signals at once (a desktop ending its session sends SIGTERM and
// SIGHUP together) are one request to end: a program that pumps ends by it
// as by one, through ProcessMessage, with its log complete.
TEST(ProgramPumping, EndSignalsInABurstEndItCleanly) {
  TempDir work;
  TempDir runtime;
  ChildProcess program({ACTIONDEMO_LOOP_PROBE_PATH, "pumps"},
                       {.cwd = work.path(),
                        .env = {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_RUNTIME_DIR", runtime.path().string()}},
                        .quiet = true});
  const auto log = work / "AppLog.txt";
  ASSERT_TRUE(WaitUntil([&] { return LogContains(log, "InitPlatform: done") || !program.Running(); },
                        std::chrono::seconds(20)))
      << ReadFile(log);
  ASSERT_TRUE(program.Running()) << ReadFile(log);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) program.Signal(signal);
  EXPECT_EQ(program.Wait(std::chrono::seconds(10)), 0) << ReadFile(log);
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.find("A second end signal"), std::string::npos) << text;
  EXPECT_NE(text.find("Total size:0(0.000kb)  Alloc num:0"), std::string::npos) << text;
}

}  // namespace
