// A program that leaves main without EndPlatform, after a start that worked
// or one that failed: it ends with 0, never a crash at exit, and its log
// ends with the memory report.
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

}  // namespace
