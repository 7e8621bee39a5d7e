// The Windows implementation of the OS services (kit/os/windows), built and
// run only there (under Wine in test.sh's windows stage): the second-copy
// mutex, the log's file I/O with a reparse point planted under its name,
// picture names with either separator and non-ASCII letters, and the
// waitable-timer sleep.
#include <windows.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app_log.h"
#include "os/os.h"
#include "pictures/picture_decode.h"
#include "tests/support/test_support.h"
#include "tests/support/picture_test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;

// std::filesystem makes no links with this compiler's library: the system
// call itself, as an unprivileged user may (developer mode). False unless a
// reparse point is really there afterwards: Wine 8 answers the call with
// success and makes nothing, so under Wine the tests that need one are
// skipped.
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
using testing_support::TempDir;
using Result = kit::InstanceLock::Result;

// Two lock objects in one process stand for two copies: the named mutex
// exists while either holds it. The key is "<program>-<display>": the
// program part names the mutex, the display part does not (the session is
// the display on Windows).
TEST(WindowsInstanceLock, HeldUntilReleasedAndOnePerProgramAndFolderName) {
  const std::vector<std::string> session = kit::InstanceLockFolders(nullptr, "");
  ASSERT_EQ(session, std::vector<std::string>{"Local"});
  TempDir folder;
  const std::vector<std::string> own{folder.path().string()};
  kit::InstanceLock copy1, copy2, other_program, elsewhere;
  ASSERT_EQ(copy1.Acquire(own, "Game-one"), Result::kAcquired);
  EXPECT_EQ(copy2.Acquire(own, "Game-another"), Result::kTaken) << "the display part is not part of the name on Windows";
  EXPECT_EQ(other_program.Acquire(own, "Hello-one"), Result::kAcquired) << "another program is not a second copy";
  TempDir other_folder;
  EXPECT_EQ(elsewhere.Acquire({other_folder.path().string()}, "Game-one"), Result::kAcquired);
  copy1.Release();
  EXPECT_EQ(copy2.Acquire(own, "Game-one"), Result::kAcquired) << "not free again once released";
  EXPECT_EQ(copy1.Acquire(own, "Game-one"), Result::kTaken);
}

// The mutex is in the session's namespace, named after the program and the
// user's SID: another program of the same user sees it under that name.
TEST(WindowsInstanceLock, IsANamedMutexInTheSessionNamespace) {
  kit::InstanceLock lock;
  ASSERT_EQ(lock.Acquire({"Local"}, "ActionDemo-any"), Result::kAcquired);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD needed = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  std::vector<char> user(needed);
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), needed, &needed));
  ::CloseHandle(token);
  LPWSTR sid = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid));
  const std::wstring name = std::wstring(L"Local\\ActionDemo-") + sid;
  ::LocalFree(sid);
  HANDLE seen = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(seen, nullptr) << "no mutex of that name while the lock is held";
  if (seen != nullptr) ::CloseHandle(seen);
  lock.Release();
  seen = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_EQ(seen, nullptr) << "the mutex outlived the release";
  if (seen != nullptr) ::CloseHandle(seen);
}

// A symbolic link planted as AppLog.txt, before start-up or between writes,
// never takes the lines nor loses its target's content.
TEST(WindowsAppLog, PlantedSymbolicLinkIsNeitherFollowedNorTruncated) {
  TempDir dir;
  testing_support::WriteFile(dir / "precious.txt", "keep me");
  if (!MakeLink(dir / "precious.txt", dir / "AppLog.txt", false)) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine makes none)";
  }
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  EXPECT_FALSE(fs::is_symlink(dir / "AppLog.txt")) << "the link was not replaced by a new file";
  kit::LogWrite("line\n");
  ASSERT_TRUE(::DeleteFileW((dir / "AppLog.txt").c_str()));
  ASSERT_TRUE(MakeLink(dir / "precious.txt", dir / "AppLog.txt", false));
  kit::LogWrite("another\n");
  kit::LogStop();
  EXPECT_EQ(ReadFile(dir / "precious.txt"), "keep me");
}

TEST(WindowsAppLog, PlantedFolderLinkLeavesTheFolderAlone) {
  TempDir dir;
  fs::create_directory(dir / "target");
  testing_support::WriteFile(dir / "target" / "inside.txt", "keep me");
  if (!MakeLink(dir / "target", dir / "AppLog.txt", true)) {
    GTEST_SKIP() << "no symbolic link can be made here (Wine makes none)";
  }
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  kit::LogWrite("line\n");
  kit::LogStop();
  EXPECT_EQ(ReadFile(dir / "target" / "inside.txt"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "AppLog.txt")));
  EXPECT_NE(ReadFile(dir / "AppLog.txt").find("line\r\n"), std::string::npos);
}

// An old log marked read-only (hidden and system too) is still deleted and
// made anew: this run's lines stand alone, and the new file is writable.
TEST(WindowsAppLog, ReadOnlyOldLogIsMadeAnew) {
  TempDir dir;
  const fs::path log = dir / "AppLog.txt";
  testing_support::WriteFile(log, "0:the old run\r\n");
  ASSERT_TRUE(::SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(kit::LogStart(dir.path().string()));
  kit::LogWrite("this run\n");
  kit::LogStop();
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.find("the old run"), std::string::npos) << text;
  EXPECT_NE(text.find(":this run\r\n"), std::string::npos) << text;
  EXPECT_EQ(::GetFileAttributesW(log.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// The log under a folder whose name is not ASCII: the UTF-8 path reaches the
// file through the wide-character API.
TEST(WindowsAppLog, WritesUnderANonAsciiFolder) {
  TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"Spiel-\u00fc\u65e5");
  fs::create_directory(folder);
  const std::u8string utf8 = folder.u8string();
  ASSERT_TRUE(kit::LogStart(std::string(utf8.begin(), utf8.end())));
  kit::LogWrite("hello\n");
  kit::LogStop();
  EXPECT_NE(ReadFile(folder / "AppLog.txt").find("hello\r\n"), std::string::npos);
}

// A picture by a UTF-8 name, with '\\' or '/' between the parts; the
// companion alpha file's name is cut at either separator.
TEST(WindowsPaths, PictureNamesWithEitherSeparatorAndNonAsciiLetters) {
  TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"Bilder.\u00e4");
  fs::create_directory(folder);
  picture_test::RgbaImage image;
  image.width = 2;
  image.height = 1;
  image.pixels = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  // Written under an ASCII name (the test's writer takes narrow paths),
  // then moved.
  ASSERT_TRUE(picture_test::WriteBmp(dir / "pic.bmp", image));
  fs::rename(dir / "pic.bmp", folder / "pic.bmp");
  const std::u8string root = dir.path().u8string();
  const std::string base(root.begin(), root.end());
  for (const std::string& name : {base + "\\Bilder.\xc3\xa4\\pic.bmp", base + "/Bilder.\xc3\xa4/pic.bmp"}) {
    kit::DecodedPicture picture;
    EXPECT_TRUE(kit::LoadPictureFile(name, &picture)) << name;
    EXPECT_EQ(picture.width, 2) << name;
  }
  EXPECT_EQ(kit::CompanionName("a.b\\pic"), "a.b\\pic_a");
  EXPECT_EQ(kit::CompanionName("a.b/pic"), "a.b/pic_a");
  EXPECT_EQ(kit::CompanionName("dir\\pic.bmp"), "dir\\pic_a.bmp");
}

// A picture that cannot be opened is logged with the system's reason and
// the folder its relative name was taken in; an absolute name needs none.
TEST(WindowsPaths, APictureThatCannotBeOpenedIsLoggedWithTheReasonAndTheFolder) {
  TempDir dir;
  fs::create_directory(dir / "court.bmp");  // a folder: no plain file
  const std::u8string root = dir.path().u8string();
  const std::string base(root.begin(), root.end());
  const std::string before = kit::CurrentDirectory();
  ASSERT_TRUE(kit::ChangeDirectory(base));
  const std::string folder = kit::CurrentDirectory();
  ASSERT_TRUE(kit::LogStart(folder));
  const struct {
    std::string name;
    std::string reason;  // empty: the system's own words, whatever they are
    std::string in;      // what follows the reason
  } cases[] = {{"missing.bmp", "", ", in " + folder + ")"},
               {"court.bmp", "a folder, not a plain file", ", in " + folder + ")"},
               {base + "\\missing.bmp", "", ")"}};
  for (const auto& c : cases) {
    kit::DecodedPicture picture;
    EXPECT_FALSE(kit::LoadPictureFile(c.name, &picture)) << c.name;
  }
  kit::LogStop();
  ASSERT_TRUE(kit::ChangeDirectory(before));
  const std::string log = ReadFile(dir / "AppLog.txt");
  for (const auto& c : cases) {
    const std::string start = "Picture " + c.name + " cannot be opened (";
    const std::size_t at = log.find(start);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << log;
    const std::size_t end = log.find("\r\n", at);
    const std::string rest = log.substr(at + start.size(), end - at - start.size());
    // The system's words come first: something, not nothing, and not the folder.
    EXPECT_TRUE(rest.ends_with(c.in)) << rest;
    if (!c.reason.empty()) EXPECT_EQ(rest, c.reason + c.in);
    EXPECT_GT(rest.size(), c.in.size() + 3) << "no reason given: " << rest;
    EXPECT_EQ(rest.find("system error"), std::string::npos) << "the system had no text: " << rest;
  }
}

TEST(WindowsPaths, AbsoluteOnlyWithADriveOrTwoSeparators) {
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\games", true}, {"c:/games", true},  {"\\\\server\\share", true}, {"//server/share", true},
               {"C:games", false},  {"\\games", false},  {"games\\jiki.png", false},   {"", false}};
  for (const auto& c : cases) EXPECT_EQ(kit::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(WindowsPaths, CurrentDirectoryGoesAndComesBackInUtf8) {
  TempDir dir;
  const fs::path folder = dir.path() / fs::path(u8"\u00e9t\u00e9");
  fs::create_directory(folder);
  const std::string start = kit::CurrentDirectory();
  ASSERT_FALSE(start.empty());
  const std::u8string utf8 = folder.u8string();
  const std::string target(utf8.begin(), utf8.end());
  ASSERT_TRUE(kit::ChangeDirectory(target));
  EXPECT_EQ(kit::CurrentDirectory(), target);
  EXPECT_TRUE(kit::ChangeDirectory(start));
  EXPECT_FALSE(kit::ChangeDirectory(std::string("bad \xff name")));
}

// The sleep never ends before its deadline (deadlines in the past return at
// once); how close after it ends is a matter for bench/, not for a test.
TEST(WindowsClock, SleepReachesItsDeadline) {
  for (const std::int64_t ahead : {-1'000'000LL, 0LL, 1'000'000LL, 16'666'667LL, 5'000'000LL}) {
    const std::int64_t deadline = kit::MonotonicNs() + ahead;
    kit::SleepUntilNs(deadline);
    EXPECT_GE(kit::MonotonicNs(), deadline) << ahead;
  }
}

}  // namespace
