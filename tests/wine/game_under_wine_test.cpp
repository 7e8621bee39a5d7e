// The Windows build as a player gets it (out/windows/ from
// tools/build-windows.sh), run under Wine on a private Xvfb: Wine's own
// window system driver turns X events into window messages, so the game
// meets SDL's windows driver, the named-mutex lock, the wide-character log
// and the waitable-timer pacing, and this side reads the screen back and
// sends keys as the X11 end-to-end tests do.
//
// Run by test.sh's windows stage, which builds the folder and makes the
// Wine prefix first; ACTIONDEMO_WINDOWS_DIR names the folder (default
// out/windows/ in the source tree) and WINEPREFIX the prefix.
//
// Beside the game, find_game_window.exe (tests/wine/windows) asks Wine's
// window system for the window by its class; Wine prints every
// OutputDebugStringA on its standard error (WINEDEBUG=+debugstr), which is
// compared with AppLog.txt; wrestool reads the icon, version and manifest
// back from ActionDemo.exe.
//
// What this cannot show: Windows' own graphics drivers, a real vertical
// blank (Wine's DwmFlush returns at once, so pacing is the kit's timer), the
// input method (Wine gives the window no input context) and DPI scaling
// (Wine reports every window per-monitor aware); those are tested through
// the kit's stand-in for the system's calls (tests/unit/windows_*). With no
// window manager, Wine does not give a new window the X focus itself: the
// fixture gives it, as the user's click would.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path WindowsFolder() {
  const char* dir = std::getenv("ACTIONDEMO_WINDOWS_DIR");
  return dir != nullptr && dir[0] != '\0' ? fs::path(dir) : SourceDir() / "out" / "windows";
}

// The cross-built Windows test programs (build-windows/game/tests).
fs::path WindowsTestsFolder() {
  const char* dir = std::getenv("ACTIONDEMO_WINDOWS_TESTS_DIR");
  return dir != nullptr && dir[0] != '\0' ? fs::path(dir) : SourceDir() / "build-windows" / "game" / "tests";
}

// Where each run under Wine leaves Wine's standard error, in the game's
// working folder.
constexpr const char* kWineOutput = "wine-stderr.txt";

// Runs `argv` to its end with its standard output in `output`; its exit
// code, or nullopt when it did not end within `timeout`.
std::optional<int> RunCapturing(std::vector<std::string> argv, const fs::path& output,
                                std::chrono::milliseconds timeout, const std::string& display = "") {
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >\"$OUTPUT\" 2>/dev/null", "sh"});
  std::map<std::string, std::optional<std::string>> env{{"OUTPUT", output.string()}, {"WINEDEBUG", "-all"}};
  if (!display.empty()) env["DISPLAY"] = display;
  ChildProcess child(argv, ChildProcess::Options{output.parent_path(), env});
  return child.Wait(timeout);
}

// The bytes of every OutputDebugStringA call Wine printed in `output`, in
// order, one string per call. Wine prints each as
//   0123:warn:debugstr:OutputDebugStringA "text"
// with \r, \n, \t, \", \\ and \xNN escapes, cut after 300 characters
// (then "..." follows the closing quote; such a call is returned with
// `cut` set). The game's own standard error shares the file, so a marker
// may follow its bytes on the same line.
struct DebuggerWrite {
  std::string bytes;
  bool cut = false;
};
std::vector<DebuggerWrite> DebuggerWrites(const fs::path& output) {
  const std::string text = ReadFile(output);
  const std::string marker = ":warn:debugstr:OutputDebugStringA \"";
  std::vector<DebuggerWrite> writes;
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
    at += marker.size();
    DebuggerWrite write;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c == '\\' && at < text.size()) {
        const char e = text[at++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'x':
            c = static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
            at += 2;
            break;
          default: c = e;
        }
      }
      write.bytes.push_back(c);
    }
    write.cut = text.compare(at, 4, "\"...") == 0;
    writes.push_back(write);
  }
  return writes;
}

class GameUnderWine : public ::testing::Test, public GameScreenWatch {
 protected:
  void SetUp() override {
    ASSERT_TRUE(assets_.ok()) << "the committed pictures could not be read";
    ASSERT_TRUE(fs::exists(WindowsFolder() / "ActionDemo.exe")) << "no " << WindowsFolder() / "ActionDemo.exe"
                                                                << ": run tools/build-windows.sh";
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "the Wine prefix is not named";
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    for (const char* name : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
      fs::copy_file(WindowsFolder() / name, work_ / name);
    }
    PrepareFolder();
    x_ = std::make_unique<XConnection>(server_.display());
    ASSERT_TRUE(x_->ok());
    game_ = Start(work_);
    // Wine starts slowly on a busy machine.
    ASSERT_TRUE(WaitUntil([&] { return x_->FindWindowTitled("ActionDemo").has_value(); }, 60s))
        << "no window titled ActionDemo";
    window_ = *x_->FindWindowTitled("ActionDemo");
    geometry_ = x_->GetGeometry(window_);
    ASSERT_EQ(geometry_.width, kFrameWidth);
    ASSERT_EQ(geometry_.height, kFrameHeight);
    GiveFocus(window_);
  }

  // Gives `window` the focus as a window manager does: the X focus, and
  // ICCCM's WM_TAKE_FOCUS message, which is what makes Wine activate the
  // window (with no window manager, the X focus alone does not).
  void GiveFocus(Window window) {
    x_->Focus(window);
    x_->SendProtocol(window, "WM_TAKE_FOCUS");
  }

  // What a test puts in the game's folder before it starts.
  virtual void PrepareFolder() {}

  // Wine's standard error goes to `output` (kWineOutput) in `dir`, with the
  // debugger output on it.
  std::unique_ptr<ChildProcess> Start(const TempDir& dir, const std::string& output = kWineOutput) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c", "exec wine \"$0\" 2>" + output,
                                 (WindowsFolder() / "ActionDemo.exe").string()},
        ChildProcess::Options{dir.path(),
                              {{"DISPLAY", server_.display()},
                               {"WINEDEBUG", "-all,+debugstr"},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"WAYLAND_DISPLAY", std::nullopt}}});
  }

  // What find_game_window.exe prints about the window of the class
  // ActionDemo, or nullopt when it finds none.
  std::optional<std::string> FindGameWindow() {
    const fs::path output = probe_dir_ / "find_game_window.txt";
    const std::optional<int> code = RunCapturing(
        {"wine", (WindowsTestsFolder() / "find_game_window.exe").string()}, output, 60s, server_.display());
    EXPECT_TRUE(code == 0 || code == 1) << "find_game_window.exe did not run to its end";
    if (code != 0) return std::nullopt;
    return ReadFile(output);
  }

  Pixels Shot() override { return x_->Capture(geometry_.x, geometry_.y, kFrameWidth, kFrameHeight); }

  void Tap(const char* key) { GameScreenWatch::Tap(*x_, key); }

  // Holds `key` until the player's shadow stands where `arrived` wants it
  // (however slowly a busy machine runs the frames), then lets it go.
  bool HoldUntil(const char* key, const std::function<bool(Point)>& arrived) {
    x_->KeyDown(key);
    const bool ok = WaitUntil(
        [&] {
          const std::optional<Point> ground = assets_.FindGround(Shot());
          return ground && arrived(*ground);
        },
        10s);
    x_->KeyUp(key);
    return ok;
  }

  XvfbServer server_;
  TempDir work_;
  TempDir probe_dir_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<ChildProcess> game_;
  Window window_ = 0;
  XConnection::Geometry geometry_{};
};

// The debugger output of the run in `dir` had every write to its log, byte
// for byte, in the same order, and nothing else.
void ExpectDebuggerOutputIsTheLog(const fs::path& dir) {
  std::string debugger;
  for (const DebuggerWrite& write : DebuggerWrites(dir / kWineOutput)) {
    EXPECT_FALSE(write.cut) << "a write too long for Wine to print whole: " << write.bytes;
    debugger += write.bytes;
  }
  EXPECT_EQ(debugger, ReadFile(dir / "AppLog.txt")) << "the debugger output is not the log";
}

// Every line of the log ends in CR LF, and it ends with the memory report
// of a shut-down that holds nothing; the debugger output had all of it.
void ExpectWindowsLog(const fs::path& dir) {
  const fs::path log_file = dir / "AppLog.txt";
  ExpectDebuggerOutputIsTheLog(dir);
  const std::string log = ReadFile(log_file);
  ASSERT_FALSE(log.empty()) << "no AppLog.txt";
  EXPECT_EQ(log.back(), '\n');
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && log[at - 1] == '\r') << "a line without CR LF at byte " << at;
  }
  ExpectCleanMemoryReport(log_file);
  EXPECT_TRUE(LogContains(log_file, "driver windows")) << "not SDL's windows driver";
  // Wine reports composition off, and its DwmFlush returns at once.
  EXPECT_TRUE(LogContains(log_file, "Vertical blank: desktop composition is off; frames are paced by the timer"))
      << "the vertical-blank choice is not logged";
}

TEST_F(GameUnderWine, PlaysWithHeldKeysAndEndsOnEscape) {
  ASSERT_TRUE(Shows(kStartScene, 20s)) << "the first screen is not background, shadow and player";
  // Another program finds the window by its class.
  const std::optional<std::string> found = FindGameWindow();
  ASSERT_TRUE(found.has_value()) << "no window of the class ActionDemo";
  EXPECT_EQ(*found, "class ActionDemo\ntitle ActionDemo\nclient 640x480\n");

  // Held arrow keys walk, one 8-pixel step a frame while held.
  Settled();
  const std::optional<Point> back =
      WalkAround([&](const char* key, const std::function<bool(Point)>& arrived) { return HoldUntil(key, arrived); });
  ASSERT_TRUE(back.has_value());
  const Point ground = *back;

  // C jumps: the picture rises above the unmoved shadow and lands again.
  ExpectJumpAndLanding(*x_, ground);

  // X throws: one whole frame with the square in flight, every pixel as
  // composed.
  Tap("x");
  EXPECT_TRUE(WaitUntil(
      [&] {
        const Pixels shot = Shot();
        const auto red = RedBounds(shot);
        return red && red->first.x > 0 && assets_.Matches(shot, Scene{ground, 0, Point{red->first.x, ground.y + 100}});
      },
      5s))
      << "no frame with the square in flight";

  x_->KeyDown("Escape");
  EXPECT_EQ(game_->Wait(20s), 0);
  x_->KeyUp("Escape");
  EXPECT_TRUE(WaitUntil([&] { return x_->CountWindowsTitled("ActionDemo", false) == 0; }, 5s));
  EXPECT_FALSE(FindGameWindow().has_value()) << "the window outlived the game";
  ExpectWindowsLog(work_.path());
}

TEST_F(GameUnderWine, FocusElsewherePausesItAndFocusBackResumesIt) {
  ASSERT_TRUE(Shows(kStartScene, 20s));
  // In mid-jump when the focus goes: a game that went on would come down.
  const Paused paused = PauseInMidJump(*x_, 100ms);
  const std::optional<Point> at = paused.ground;
  ASSERT_TRUE(at.has_value()) << "no shadow on the paused screen";
  ASSERT_TRUE(paused.lift.has_value()) << "the paused screen is not the player above its shadow";
  EXPECT_GT(*paused.lift, 0) << "it was in the air";

  // With the focus back it goes on from there: down on its row.
  GiveFocus(window_);
  ASSERT_TRUE(WaitUntil([&] { return Shot() != paused.shot; }, 5s)) << "the game did not resume";
  EXPECT_TRUE(Shows(Scene{*at}, 10s)) << "did not land where it was";

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(20s), 0);
  ExpectWindowsLog(work_.path());
}

// The game started twice in its folder (a double double-click): the second
// copy exits with -1, shows no window and leaves the first one's log alone;
// it says why on the debugger output (and its standard error).
TEST_F(GameUnderWine, SecondCopyExitsWithMinusOneShowsNoWindowAndLeavesTheLogAlone) {
  ASSERT_TRUE(Shows(kStartScene, 20s));
  const fs::path log = work_ / "AppLog.txt";
  const std::string before = ReadFile(log);
  ASSERT_NE(before.find("InitPlatform: done"), std::string::npos) << before;
  const std::string second_output = "second-wine-stderr.txt";
  auto second = Start(work_, second_output);
  int most_windows = 0;
  std::optional<int> code;
  WaitUntil(
      [&] {
        most_windows = std::max(most_windows, x_->CountWindowsTitled("ActionDemo", false));
        return (code = second->Wait(0ms)).has_value();
      },
      30s);
  EXPECT_EQ(code, 255) << "-1, as Wine reports it";
  EXPECT_EQ(most_windows, 1) << "the second copy showed a window";
  const std::string after = ReadFile(log);
  EXPECT_TRUE(after.starts_with(before)) << "the running copy's log lost lines:\n" << after;
  EXPECT_EQ(after.find("already running"), std::string::npos) << after;
  const std::string why = "Another copy of ActionDemo is already running on this display";
  std::string told;
  for (const DebuggerWrite& write : DebuggerWrites(work_ / second_output)) told += write.bytes;
  EXPECT_NE(told.find(why), std::string::npos) << "not on the debugger output:\n" << ReadFile(work_ / second_output);
  EXPECT_TRUE(game_->Running());

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(20s), 0);
  ExpectWindowsLog(work_.path());
}

// A symbolic link planted as AppLog.txt, to a read-only file outside the
// folder (Wine takes a Unix link for the file it names): the game replaces
// the link with its own new log and never touches the file it named.
class GameUnderWineWithAPlantedLog : public GameUnderWine {
 protected:
  void PrepareFolder() override {
    WriteFile(elsewhere_ / "precious.txt", "keep me");
    fs::permissions(elsewhere_ / "precious.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_symlink(elsewhere_ / "precious.txt", work_ / "AppLog.txt");
  }
  TempDir elsewhere_;
};

TEST_F(GameUnderWineWithAPlantedLog, ReplacesTheLinkAndLeavesItsReadOnlyTargetAlone) {
  ASSERT_TRUE(Shows(kStartScene, 20s));
  const fs::path target = elsewhere_ / "precious.txt";
  EXPECT_TRUE(fs::exists(target)) << "the link's target was deleted";
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read)
      << "the target's read-only mark was taken off";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work_ / "AppLog.txt"))) << "AppLog.txt is not a file of its own";

  x_->SendDelete(window_);
  EXPECT_EQ(game_->Wait(20s), 0);
  ExpectWindowsLog(work_.path());
  EXPECT_EQ(ReadFile(target), "keep me");
}

// The program carries the icon make_assets drew (its four images, byte for
// byte, in the .ico's order), its version information and its manifest, as
// wrestool reads them from the file.
TEST(WindowsProgram, CarriesItsIconVersionAndManifest) {
  const fs::path exe = WindowsFolder() / "ActionDemo.exe";
  ASSERT_TRUE(fs::exists(exe)) << "no " << exe << ": run tools/build-windows.sh";
  TempDir dir;
  auto resource = [&](const char* type, int name) {
    const std::string id = std::string(type) + "-" + std::to_string(name);
    const fs::path output = dir / id;
    EXPECT_EQ(RunCapturing({"wrestool", "-x", "--raw", std::string("--type=") + type, "--name=" + std::to_string(name),
                            exe.string()},
                           output, 30s),
              0)
        << "wrestool could not read the resource " << id;
    return ReadFile(output);
  };
  // Icon images (type 3) are numbered from 1 as windres takes them from the .ico.
  const int sizes[] = {16, 32, 48, 256};
  for (int i = 0; i < 4; ++i) {
    const std::string drawn =
        ReadFile(SourceDir() / "assets" / "icon" / ("ActionDemo-" + std::to_string(sizes[i]) + ".png"));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(resource("3", i + 1), drawn) << "icon image " << i + 1 << " is not the " << sizes[i] << " one drawn";
  }
  EXPECT_FALSE(resource("14", 1).empty()) << "no icon group: Explorer would show no icon";
  // The version's texts are UTF-16: each name and value with a NUL after
  // every (ASCII) character.
  auto utf16 = [](const std::string& text) {
    std::string out;
    for (char c : text) out += std::string{c, '\0'};
    return out;
  };
  const std::string version = resource("16", 1);
  for (const char* text : {"ProductName", "ActionDemo", "FileVersion", "1.0.0", "OriginalFilename", "ActionDemo.exe"}) {
    EXPECT_NE(version.find(utf16(text)), std::string::npos) << "no " << text << " in the version information";
  }
  const std::string manifest = resource("24", 1);
  EXPECT_NE(manifest.find("<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"),
            std::string::npos)
      << "the manifest declares no per-monitor DPI awareness:\n" << manifest;
}

}  // namespace
