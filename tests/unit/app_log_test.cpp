// The diagnostic log's file format, dropped lines and the block dump.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

struct LogCase {
  const char* name;
  std::vector<const char*> writes;
  int nesting;           // LogNest levels around the writes
  const char* expected;  // file content with every "<ms>:" prefix written as "#:"
  friend void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }
};

class AppLogFormat : public ::testing::TestWithParam<LogCase> {};

std::string MaskPrefixes(const std::string& text) {
  return std::regex_replace(text, std::regex("(^|\r\n)[0-9]+:"), "$1#:");
}

TEST_P(AppLogFormat, WritesTheExpectedBytes) {
  const LogCase& c = GetParam();
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  {
    std::vector<std::unique_ptr<kit::LogNest>> nests;
    for (int i = 0; i < c.nesting; ++i) nests.push_back(std::make_unique<kit::LogNest>());
    for (const char* w : c.writes) kit::LogWrite(w);
  }
  kit::LogStop();
  EXPECT_EQ(MaskPrefixes(ReadFile(dir / "AppLog.txt")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppLogFormat,
    ::testing::Values(LogCase{"OneLine", {"Hello\n"}, 0, "#:Hello\r\n"},
                      LogCase{"TwoLinesInOneWrite", {"a\nb\n"}, 0, "#:a\r\n#:b\r\n"},
                      LogCase{"ContinuedWrite", {"Loading ", "jiki.png", " done\n"}, 0, "#:Loading jiki.png done\r\n"},
                      LogCase{"CrLfNotDoubled", {"x\r\n"}, 0, "#:x\r\n"},
                      LogCase{"NestedTwice", {"deep\n"}, 2, "#:\t\tdeep\r\n"},
                      LogCase{"UnfinishedLineStaysOpen", {"no end"}, 1, "#:\tno end"},
                      LogCase{"EmptyWrite", {""}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts from outside (picture names, folders, device names) reach the log as
// printf arguments: their control characters are written escaped, so a name
// cannot break a line and forge the next one. The format's own final line
// break stays.
TEST(AppLog, ControlCharactersOfArgumentsAreEscaped) {
  struct Case {
    const char* fmt;
    std::string argument;
    std::string expected;
  };
  // A name longer than any fixed buffer (a path may hold 4096 bytes): the
  // line keeps all of it and its own end, so the next line stands apart.
  const std::string long_name = std::string(3000, 'a') + "\n" + std::string(2000, 'b');
  const std::string long_line = "#:Picture " + std::string(3000, 'a') + "\\x0A" + std::string(2000, 'b') +
                                " cannot be opened\r\n#:next\r\n";
  const Case cases[] = {
      {"Picture %s cannot be opened\n", "x\n123:forged", "#:Picture x\\x0A123:forged cannot be opened\r\n"},
      {"%s\n", "cr\rtab\tdel\x7F esc\x1B", "#:cr\\x0Dtab\\x09del\\x7F esc\\x1B\r\n"},
      {"%s\n", "C:\\games\\\xE3\x81\x82.png", "#:C:\\games\\\xE3\x81\x82.png\r\n"},
      {"open %s", "end\n", "#:open end\\x0A"},
      {"Picture %s cannot be opened\n", long_name, long_line},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(kit::LogStart(dir.path().string()));
    kit::LogPrintf(c.fmt, c.argument.c_str());
    if (c.argument == long_name) kit::LogWrite("next\n");
    kit::LogStop();
    EXPECT_EQ(MaskPrefixes(ReadFile(dir / "AppLog.txt")), c.expected) << c.argument.substr(0, 40);
  }
}

TEST(AppLog, PrefixIsMillisecondsSinceCreation) {
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  kit::LogWrite("first\n");
  ::usleep(30'000);
  kit::LogWrite("later\n");
  kit::LogStop();
  std::smatch m;
  const std::string text = ReadFile(dir / "AppLog.txt");
  ASSERT_TRUE(std::regex_match(text, m, std::regex("([0-9]+):first\r\n([0-9]+):later\r\n")));
  EXPECT_LT(std::stoi(m[1]), 1000);
  EXPECT_GE(std::stoi(m[2]), 30);
}

TEST(AppLog, StartReplacesAnOldLog) {
  TempDir dir;
  testing_support::WriteFile(dir / "AppLog.txt", "old contents\r\n");
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  EXPECT_EQ(ReadFile(dir / "AppLog.txt"), "");
  kit::LogStop();
}

TEST(AppLog, WritesWhileStoppedAreDropped) {
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  kit::LogStop();
  kit::LogWrite("lost\n");
  EXPECT_EQ(ReadFile(dir / "AppLog.txt"), "");
}

TEST(AppLog, UnwritableFolderDropsLinesWithoutFailing) {
  TempDir dir;
  // As an unprivileged user: root writes into read-only folders.
  EXPECT_TRUE(testing_support::RunUnprivileged({dir.path()}, [&] {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0500), 0);
    EXPECT_FALSE(kit::LogStart(dir.path().string()));
    kit::LogWrite("dropped\n");
    kit::LogStop();
    EXPECT_FALSE(std::filesystem::exists(dir / "AppLog.txt"));
  }));
}

TEST(AppLog, MissingFolderDropsLinesWithoutFailing) {
  TempDir dir;
  EXPECT_FALSE(kit::LogStart((dir / "gone").string()));
  kit::LogWrite("dropped\n");
  kit::LogStop();
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(AppLog, LogDeletedAfterStartDropsLines) {
  // The file is only ever appended to: once it is replaced by a folder, lines
  // are dropped instead of written elsewhere.
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  std::filesystem::remove(dir / "AppLog.txt");
  std::filesystem::create_directory(dir / "AppLog.txt");
  kit::LogWrite("dropped\n");
  kit::LogStop();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "AppLog.txt"));
}

TEST(AppLog, PlantedLinkIsNeitherFollowedNorTruncated) {
  TempDir dir;
  testing_support::WriteFile(dir / "precious.txt", "keep me");
  std::filesystem::create_symlink(dir / "precious.txt", dir / "AppLog.txt");
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  kit::LogWrite("line\n");
  // A link planted after start-up is refused too.
  std::filesystem::remove(dir / "AppLog.txt");
  std::filesystem::create_symlink(dir / "precious.txt", dir / "AppLog.txt");
  kit::LogWrite("another\n");
  kit::LogStop();
  EXPECT_EQ(ReadFile(dir / "precious.txt"), "keep me");
}

// A FIFO put in the log's place must neither hold a write up (opening it
// for writing waits for a reader) nor receive the lines.
TEST(AppLog, LogReplacedByAFifoDropsLinesWithoutWaiting) {
  for (const bool reader_present : {false, true}) {
    SCOPED_TRACE(reader_present ? "someone reads the FIFO" : "nobody reads the FIFO");
    TempDir dir;
    const std::string fifo = (dir / "AppLog.txt").string();
    ASSERT_TRUE(kit::LogStart(dir.path().string()));
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = reader_present ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    auto write = std::async(std::launch::async, [] { kit::LogWrite("into the fifo\n"); });
    const bool returned = write.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the write waits for a reader of the FIFO";
    // Let a stuck write through, so the test can end.
    const int unblock = returned ? -1 : ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    write.wait();
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "the line went into the FIFO";
      ::close(reader);
    }
    if (unblock >= 0) ::close(unblock);
    kit::LogStop();
  }
}

// The memory report stands at the top level on every path, including one
// that leaves nesting levels or an unfinished line behind (a fatal exit
// skips the guards that would close them).
// Standard error on a pipe nobody reads (a stopped pager, a hung parent):
// once the pipe is full the copy is dropped, and every line still reaches
// the file.
TEST(AppLog, StandardErrorNobodyReadsHoldsNothingUp) {
  TempDir dir;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const int saved_stderr = ::dup(STDERR_FILENO);
  ASSERT_GE(saved_stderr, 0);
  ::dup2(pipe_ends[1], STDERR_FILENO);
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  constexpr int kLines = 2000;  // about 200 KB, several times what a pipe holds
  auto write = std::async(std::launch::async, [] {
    const std::string line(96, 'x');
    for (int i = 0; i < kLines; ++i) kit::LogPrintf("%s\n", line.c_str());
  });
  const bool returned = write.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Drain the pipe so that a stuck write can finish and the test can end.
  ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
  char sink[65536];
  while (write.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    while (::read(pipe_ends[0], sink, sizeof sink) > 0) {
    }
  }
  kit::LogStop();
  ::dup2(saved_stderr, STDERR_FILENO);
  ::close(saved_stderr);
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  EXPECT_TRUE(returned) << "log writes wait for standard error to be read";
  const std::string text = ReadFile(dir / "AppLog.txt");
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(kLines));
}

TEST(AppLog, DumpIsAtTheTopLevelWhateverWasLeftOpen) {
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  {
    kit::LogNest outer;
    kit::LogNest inner;
    kit::LogWrite("Loading ");
    kit::LogAllocDump();
    kit::LogWrite("after\n");
  }
  kit::LogStop();
  EXPECT_EQ(MaskPrefixes(ReadFile(dir / "AppLog.txt")),
            "#:\t\tLoading \r\n"
            "#:Alloc memory dump\r\n"
            "#:\tTotal size:0(0.000kb)  Alloc num:0\r\n"
            "#:\t\tafter\r\n");
}

TEST(AppLog, DumpListsHeldBlocksThenTotals) {
  TempDir dir;
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  auto block = KIT_TRACKED_ARRAY(char, 2048);
  std::memcpy(block.get(), "PIXELS", 6);
  const int line = __LINE__ - 2;
  kit::LogAllocDump();
  block.reset();
  kit::LogAllocDump();
  kit::LogStop();

  const auto lines = testing_support::LogLines(dir / "AppLog.txt");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Alloc memory dump");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex("\tsize:2048\\(2\\.000kb\\)  file:app_log_test\\.cpp  line:" +
                                                    std::to_string(line) + "  ID:[0-9]+  data:<PIXELS\\.+>")))
      << lines[1];
  EXPECT_EQ(lines[2], "\tTotal size:2048(2.000kb)  Alloc num:1");
  EXPECT_EQ(lines[3], "Alloc memory dump");
  EXPECT_EQ(lines[4], "\tTotal size:0(0.000kb)  Alloc num:0");
}

}  // namespace
