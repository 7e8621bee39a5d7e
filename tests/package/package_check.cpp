// Checks the Debian packages tools/build-deb.sh made, without installing
// them on the system: lintian finds no error, the menu entry is valid and
// names an icon the package has, and the player's package, unpacked into a
// temporary root, plays from its launcher on a private Xvfb in a folder of
// the player's own; the programmers' package builds a program from the
// unpacked root alone.
//
//   ACTIONDEMO_PACKAGES=<folder with the .deb files> package_check
//
// Built with the Linux tests but not run by ctest: test.sh's package stage
// builds the packages and runs it.
#include <sys/stat.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_screens.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

fs::path PackageDir() { return PathFromEnvironment("ACTIONDEMO_PACKAGES"); }

// The one .deb of `package` in the folder.
fs::path Deb(const std::string& package) {
  for (const auto& entry : fs::directory_iterator(PackageDir())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(package + "_", 0) == 0 && entry.path().extension() == ".deb") return entry.path();
  }
  return {};
}

struct Output {
  int status = -1;
  std::string text;  // standard output and error together
};

// Runs a shell command line and collects what it prints.
Output Shell(const std::string& command) {
  Output out;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.text.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// A notify-send of the test's own, first on the PATH: it writes each
// notification's arguments, one line, into $ACTIONDEMO_NOTIFIED. (No
// notification service runs here; the launcher without any notify-send is
// checked too.)
class FakeNotifySend {
 public:
  FakeNotifySend() {
    WriteFile(bin_.path() / "notify-send", "#!/bin/sh\nprintf '%s|' \"$@\" >>\"$ACTIONDEMO_NOTIFIED\"\necho >>\"$ACTIONDEMO_NOTIFIED\"\n");
    ::chmod((bin_.path() / "notify-send").c_str(), 0755);
  }
  // The environment for a shell command line: this notify-send found first.
  std::string Env() const {
    return "PATH=" + Quote(bin_.path()) + ":/usr/bin:/bin ACTIONDEMO_NOTIFIED=" + Quote(log_.path() / "notified");
  }
  // What was notified so far ("" for nothing), after giving a notification
  // sent in the background `wait` to arrive.
  std::string Notified(std::chrono::milliseconds wait = 5s) const {
    WaitUntil([&] { return fs::exists(log_.path() / "notified"); }, wait);
    return fs::exists(log_.path() / "notified") ? ReadFile(log_.path() / "notified") : "";
  }

 private:
  TempDir bin_;
  TempDir log_;
};

class Packages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PackageDir().empty()) return;
    root_ = new TempDir;
    for (const char* package : {"actiondemo", "libactionkit-dev"}) {
      const fs::path deb = Deb(package);
      if (!deb.empty()) Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(root_->path()));
    }
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (PackageDir().empty()) GTEST_SKIP() << "ACTIONDEMO_PACKAGES names no folder of packages";
    ASSERT_FALSE(Deb("actiondemo").empty()) << "no actiondemo package in " << PackageDir();
    ASSERT_FALSE(Deb("libactionkit-dev").empty()) << "no libactionkit-dev package in " << PackageDir();
  }
  static fs::path Root() { return root_->path(); }
  // The game's menu entry, named after the window's class and app id
  // (ActionDemo), which it names as its StartupWMClass too.
  static fs::path MenuEntry() { return Root() / "usr/share/applications/ActionDemo.desktop"; }
  static inline TempDir* root_ = nullptr;
};

TEST_F(Packages, LintianFindsNoError) {
  const Output out = Shell("lintian --no-tag-display-limit " + Quote(Deb("actiondemo")) + " " + Quote(Deb("libactionkit-dev")));
  std::printf("%s", out.text.c_str());
  EXPECT_FALSE(std::regex_search(out.text, std::regex("(^|\n)E: "))) << out.text;
  EXPECT_NE(out.status, -1) << "lintian did not run";
}

// Its libraries, and a libdecor plugin, without which the window has no
// title bar on GNOME's Wayland.
TEST_F(Packages, PlayerPackageDependsOnItsLibrariesAndALibdecorPlugin) {
  const Output depends = Shell("dpkg-deb -f " + Quote(Deb("actiondemo")) + " Depends");
  ASSERT_EQ(depends.status, 0) << depends.text;
  for (const char* wanted : {"libdecor-0-plugin-1-cairo | libdecor-0-plugin-1-gtk", "libsdl2-2.0-0", "libpng16-16"}) {
    EXPECT_NE(depends.text.find(wanted), std::string::npos) << "Depends: " << depends.text << " names no " << wanted;
  }
}

TEST_F(Packages, MenuEntryIsValidAndNamesTheLauncherAndAnIconOfThePackage) {
  const fs::path entry = MenuEntry();
  ASSERT_TRUE(fs::is_regular_file(entry));
  const Output out = Shell("desktop-file-validate " + Quote(entry));
  EXPECT_EQ(out.status, 0) << out.text;
  EXPECT_EQ(out.text, "") << "desktop-file-validate has something to say";
  const std::string text = ReadFile(entry);
  std::smatch exec, icon;
  ASSERT_TRUE(std::regex_search(text, exec, std::regex("\nExec=([^\n]*)\n")));
  EXPECT_TRUE(fs::is_regular_file(Root() / "usr/games" / exec[1].str())) << "Exec=" << exec[1] << " is not in /usr/games";
  ASSERT_TRUE(std::regex_search(text, icon, std::regex("\nIcon=([^\n]*)\n")));
  int sizes = 0;
  for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
    const fs::path png = Root() / "usr/share/icons/hicolor" / size / "apps" / (icon[1].str() + ".png");
    EXPECT_TRUE(fs::is_regular_file(png)) << png;
    sizes += fs::is_regular_file(png);
  }
  EXPECT_EQ(sizes, 4);
  std::smatch wm_class;
  ASSERT_TRUE(std::regex_search(text, wm_class, std::regex("\nStartupWMClass=([^\n]*)\n")));
  EXPECT_EQ(wm_class[1].str() + ".desktop", entry.filename().string());
}

// The launcher with a temporary HOME on a private X server, as the menu
// entry would start it: the game shows its first screen, Escape ends it
// with 0, and its log and the links to the pictures are in the player's
// folder, which the launcher made and named.
struct FolderCase {
  const char* what;
  bool state_home_set;      // XDG_STATE_HOME given, absolute
  const char* state_home;   // when given: relative to the temporary HOME, or as it stands
  const char* expected;     // the folder, relative to the temporary HOME
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.what; }

class Launcher : public Packages, public GameScreenWatch, public ::testing::WithParamInterface<FolderCase> {
 protected:
  Pixels Shot() override {
    if (!x_ || !window_) return {};
    const XConnection::Geometry g = x_->GetGeometry(*window_);
    return x_->Capture(g.x, g.y, kFrameWidth, kFrameHeight);
  }
  XvfbServer server_;
  TempDir home_;
  TempDir runtime_;
  std::unique_ptr<XConnection> x_;
  std::optional<Window> window_;
};

TEST_P(Launcher, PlaysInTheFolderOfThePlayer) {
  const FolderCase& c = GetParam();
  ASSERT_TRUE(assets_.ok());
  ASSERT_TRUE(server_.ok());
  ::chmod(runtime_.path().c_str(), 0700);
  std::optional<std::string> state_home;
  if (c.state_home != nullptr) {
    state_home = c.state_home_set ? (home_.path() / c.state_home).string() : std::string(c.state_home);
  }
  const fs::path folder = home_.path() / c.expected;
  const fs::path said = home_.path() / "launcher.err";
  ChildProcess game({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", (Root() / "usr/games/actiondemo").string(), said.string()},
                    ChildProcess::Options{"/",
                                          {{"HOME", home_.path().string()},
                                           {"XDG_STATE_HOME", state_home},
                                           {"DISPLAY", server_.display()},
                                           {"XDG_RUNTIME_DIR", runtime_.path().string()},
                                           {"SDL_VIDEODRIVER", std::nullopt},
                                           {"WAYLAND_DISPLAY", std::nullopt}}});
  x_ = std::make_unique<XConnection>(server_.display());
  ASSERT_TRUE(x_->ok());
  ASSERT_TRUE(WaitUntil([&] { return (window_ = x_->FindWindowTitled("ActionDemo")).has_value(); }, 20s))
      << c.what << ": no window; the launcher said: " << ReadFile(said);
  EXPECT_TRUE(Shows(kStartScene, 10s)) << c.what << ": the first screen is not shown";
  // The desktop matches the window with the menu entry by its class, and
  // shows the program's icon the window carries.
  const std::string entry = ReadFile(MenuEntry());
  EXPECT_NE(entry.find("\nStartupWMClass=" + x_->GetClassName(*window_) + "\n"), std::string::npos)
      << "the window's class " << x_->GetClassName(*window_) << " is not the menu entry's";
  EXPECT_EQ(x_->GetCardinals(*window_, "_NET_WM_ICON").size(), 2u + 48 * 48) << "the window has no 48x48 icon";
  // The menu entry clicked again, standard error going nowhere a player
  // looks: the second copy is refused, and the player is told why.
  {
    FakeNotifySend notify;
    std::string env = notify.Env() + " HOME=" + Quote(home_.path()) + " DISPLAY=" + server_.display() +
                      " XDG_RUNTIME_DIR=" + Quote(runtime_.path());
    if (state_home) env += " XDG_STATE_HOME=" + Quote(*state_home);
    const Output second = Shell("cd / && env -u WAYLAND_DISPLAY -u XDG_STATE_HOME -u SDL_VIDEODRIVER " + env + " " +
                                Quote(Root() / "usr/games/actiondemo"));
    EXPECT_EQ(second.status, 255) << c.what << ": " << second.text;
    EXPECT_NE(second.text.find("the game ended with exit code 255"), std::string::npos) << second.text;
    const std::string notified = notify.Notified();
    EXPECT_NE(notified.find("ActionDemo ended with an error (exit code 255)|"), std::string::npos) << notified;
    EXPECT_NE(notified.find("exit code 255)|Another copy of ActionDemo is already running"), std::string::npos)
        << notified;
  }
  ASSERT_TRUE(WaitUntil([&] { return x_->FocusedWindow() == *window_; }, 10s));
  x_->KeyDown("Escape");
  const std::optional<int> status = game.Wait(10s);
  x_->KeyUp("Escape");
  EXPECT_EQ(status, 0) << c.what;

  EXPECT_NE(ReadFile(said).find("the game's log is " + (folder / "AppLog.txt").string()), std::string::npos)
      << c.what << ": the launcher said: " << ReadFile(said);
  EXPECT_TRUE(LogEndsWithEmptyMemoryReport(folder / "AppLog.txt")) << c.what;
  for (const char* picture : {"jiki.png", "haikei_white.bmp", "kage.bmp"}) {
    EXPECT_TRUE(fs::is_symlink(folder / picture)) << c.what << ": " << picture;
    EXPECT_TRUE(fs::equivalent(folder / picture, Root() / "usr/share/actiondemo" / picture)) << c.what << ": " << picture;
  }
}

INSTANTIATE_TEST_SUITE_P(
    StateFolders, Launcher,
    ::testing::Values(FolderCase{"XDG_STATE_HOME unset", false, nullptr, ".local/state/actiondemo"},
                      FolderCase{"XDG_STATE_HOME set", true, "state", "state/actiondemo"},
                      FolderCase{"XDG_STATE_HOME empty, as unset", false, "", ".local/state/actiondemo"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

// A folder that cannot be made (a file stands where it would go): the
// launcher says so and ends with 1, and no game starts.
TEST_F(Packages, LauncherRefusesAFolderItCannotMake) {
  TempDir home;
  WriteFile(home.path() / ".local", "a file, not a folder");
  const Output out = Shell("cd / && env -u XDG_STATE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME=" + Quote(home.path()) + " " +
                         Quote(Root() / "usr/games/actiondemo"));
  EXPECT_EQ(out.status, 1) << out.text;
  EXPECT_NE(out.text.find("could not be made"), std::string::npos) << out.text;
  EXPECT_EQ(out.text.find("InitPlatform"), std::string::npos) << "the game started: " << out.text;
}

// What the launcher refuses before starting the game, each with a line on
// standard error, exit 1, no game, and (standard error not a terminal) a
// notification: a relative XDG_STATE_HOME or HOME (the XDG rules allow only
// absolute paths; falling back would hide the log somewhere else), a
// folder where the log goes, a full disk.
struct RefusalCase {
  const char* what;
  const char* home;        // relative to the temporary HOME when absolute is true
  bool home_absolute;
  const char* state_home;  // nullptr: unset; else as given
  enum Prepare { kNothing, kLogIsAFolder, kFullDisk } prepare;
  const char* said;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class LauncherRefuses : public Packages, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LauncherRefuses, WhatItCannotUseAndSaysWhy) {
  const RefusalCase& c = GetParam();
  TempDir home;
  const fs::path state = home.path() / "state";
  std::string env = "HOME=" + (c.home_absolute ? Quote(home.path() / c.home) : Quote(c.home));
  if (c.state_home != nullptr) env += " XDG_STATE_HOME=" + Quote(c.state_home);
  std::string command = Quote(Root() / "usr/games/actiondemo");
  switch (c.prepare) {
    case RefusalCase::kNothing:
      break;
    case RefusalCase::kLogIsAFolder:
      fs::create_directories(state / "actiondemo" / "AppLog.txt");
      env += " XDG_STATE_HOME=" + Quote(state);
      break;
    case RefusalCase::kFullDisk: {
      // A small file system of its own, filled up, in a mount namespace of
      // the test's own.
      fs::create_directories(state);
      const Output probe = Shell("unshare -rm sh -c 'mount -t tmpfs -o size=64k none " + state.string() + "'");
      if (probe.status != 0) GTEST_SKIP() << "no private mount for a full disk here: " << probe.text;
      env += " XDG_STATE_HOME=" + Quote(state);
      command = "unshare -rm sh -c 'mount -t tmpfs -o size=64k none " + state.string() + " && mkdir " +
                (state / "actiondemo").string() + " && (cat /dev/zero >" + (state / "fill").string() +
                " 2>/dev/null; true) && exec \"$0\"' " + command;
      break;
    }
  }
  for (const bool with_notify_send : {true, false}) {
    SCOPED_TRACE(with_notify_send ? "notify-send installed" : "no notify-send");
    FakeNotifySend notify;
    const std::string path_env = with_notify_send ? notify.Env() : "PATH=/usr/bin:/bin";
    const Output out = Shell("cd / && env -u XDG_STATE_HOME -u DISPLAY -u WAYLAND_DISPLAY " + path_env + " " + env +
                             " " + command);
    EXPECT_EQ(out.status, 1) << out.text;
    EXPECT_NE(out.text.find("actiondemo: "), std::string::npos) << out.text;
    EXPECT_NE(out.text.find(c.said), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("the game's log is"), std::string::npos) << "a log it cannot write was named: " << out.text;
    EXPECT_EQ(out.text.find("InitPlatform"), std::string::npos) << "the game started: " << out.text;
    const std::string notified = notify.Notified(with_notify_send ? 5s : 500ms);
    if (with_notify_send) {
      EXPECT_NE(notified.find("ActionDemo could not start|"), std::string::npos) << notified;
      EXPECT_NE(notified.find(c.said), std::string::npos) << notified;
    } else {
      EXPECT_EQ(notified, "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherRefuses,
    ::testing::Values(
        RefusalCase{"RelativeStateHome", "", true, "relative/state", RefusalCase::kNothing,
                    "XDG_STATE_HOME is not an absolute path (relative/state)"},
        RefusalCase{"RelativeHome", "home/me", false, nullptr, RefusalCase::kNothing,
                    "HOME is not an absolute path (home/me)"},
        RefusalCase{"LogIsAFolder", "", true, nullptr, RefusalCase::kLogIsAFolder, "a folder has its name"},
        RefusalCase{"FullDisk", "", true, nullptr, RefusalCase::kFullDisk, "cannot be written in"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

// On a terminal the player reads standard error: no notification. A game
// that cannot start (no display at all) ends the launcher with its exit
// code; from a menu (standard error not a terminal) the player is told.
TEST_F(Packages, LauncherNotifiesOnlyWhereStandardErrorIsNoTerminal) {
  TempDir home;
  const std::string launcher = Quote(Root() / "usr/games/actiondemo");
  const std::string env = "env -u XDG_STATE_HOME -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER HOME=" + Quote(home.path());
  {
    FakeNotifySend notify;
    const Output out = Shell("cd / && " + env + " " + notify.Env() + " XDG_STATE_HOME=relative script -qec " +
                             launcher + " /dev/null");
    EXPECT_NE(out.text.find("XDG_STATE_HOME is not an absolute path"), std::string::npos) << out.text;
    EXPECT_EQ(notify.Notified(1s), "") << "notified on a terminal";
  }
  {
    FakeNotifySend notify;
    const Output out = Shell("cd / && " + env + " " + notify.Env() + " " + launcher);
    EXPECT_EQ(out.status, 255) << out.text;
    EXPECT_NE(out.text.find("the game ended with exit code 255; its log is " +
                            (home.path() / ".local/state/actiondemo/AppLog.txt").string()),
              std::string::npos)
        << out.text;
    const std::string notified = notify.Notified();
    EXPECT_NE(notified.find("ActionDemo ended with an error (exit code 255)|No display is available"), std::string::npos)
        << notified;
  }
  {
    // Standard error closed: nowhere to write, which stops nothing.
    FakeNotifySend notify;
    const Output out = Shell("cd / && " + env + " " + notify.Env() + " sh -c 'exec 2>&-; exec \"$0\"' " + launcher);
    EXPECT_EQ(out.status, 255) << out.text;
    EXPECT_NE(notify.Notified().find("ActionDemo ended with an error (exit code 255)|No display is available"),
              std::string::npos);
  }
}

// The real notify-send on a D-Bus session of the test's own, with a
// notification service of the test's own on it
// (tests/package/notification_service.py) in place of a desktop's: the
// launcher's refusal and a game that cannot start both reach it, summary
// and body.
TEST_F(Packages, LauncherNotificationsReachTheSessionsNotificationService) {
  if (Shell("command -v notify-send && command -v dbus-run-session").status != 0) {
    GTEST_SKIP() << "notify-send or dbus-run-session is not installed (tools/setup.sh installs them)";
  }
  TempDir home, notes;
  const fs::path record = notes.path() / "notified";
  struct Case {
    const char* what;
    const char* state_home;  // XDG_STATE_HOME, or "" for unset
    int status;
    const char* notified;
  };
  const Case cases[] = {
      {"refused", "relative", 1,
       "ActionDemo|ActionDemo could not start|XDG_STATE_HOME is not an absolute path (relative)"},
      {"the game cannot start", "", 255,
       "ActionDemo|ActionDemo ended with an error (exit code 255)|No display is available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(record);
    const std::string launcher = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_STATE_HOME HOME=" +
                                 Quote(home.path()) + (c.state_home[0] != '\0' ? std::string(" XDG_STATE_HOME=") + c.state_home : "") +
                                 " PATH=/usr/bin:/bin " + Quote(Root() / "usr/games/actiondemo");
    // The service first (its "ready" once it owns the name), the launcher,
    // then up to five seconds for the notification it sends in the
    // background.
    const std::string script =
        "/usr/bin/python3 " + Quote(SourceDir() / "tests/package/notification_service.py") + " " + Quote(record) +
        " > " + Quote(notes.path() / "service.out") + " 2>&1 & service=$!; "
        "for i in $(seq 50); do grep -q ready " + Quote(notes.path() / "service.out") + " && break; sleep 0.1; done; " +
        launcher + "; status=$?; "
        "for i in $(seq 50); do [ -s " + Quote(record) + " ] && break; sleep 0.1; done; "
        "kill $service; exit $status";
    WriteFile(notes.path() / "run.sh", script);
    const Output out = Shell("cd / && dbus-run-session -- sh " + Quote(notes.path() / "run.sh"));
    EXPECT_EQ(out.status, c.status) << out.text;
    const std::string notified = fs::exists(record) ? ReadFile(record) : "";
    EXPECT_NE(notified.find(c.notified), std::string::npos) << "notified: " << notified << "\n" << out.text;
  }
}

// The kit for programmers, from the unpacked root alone: its pkg-config
// file points into that root, and hello builds against it.
TEST_F(Packages, KitPackageBuildsAProgramThroughPkgConfig) {
  fs::path pc_dir;
  for (const auto& entry : fs::recursive_directory_iterator(Root() / "usr/lib")) {
    if (entry.path().filename() == "actionkit.pc") pc_dir = entry.path().parent_path();
  }
  ASSERT_FALSE(pc_dir.empty()) << "no actionkit.pc in the package";
  EXPECT_TRUE(fs::is_regular_file(Root() / "usr/include/actionkit.h"));
  EXPECT_TRUE(fs::is_regular_file(pc_dir.parent_path() / "libactionkit.a"));
  EXPECT_TRUE(fs::is_regular_file(pc_dir.parent_path() / "cmake/ActionKit/ActionKitConfig.cmake"));
  TempDir build;
  const Output out = Shell("PKG_CONFIG_PATH=" + Quote(pc_dir) + " g++ -std=c++20 " +
                         Quote(SourceDir() / "examples/hello/main.cpp") + " $(PKG_CONFIG_PATH=" + Quote(pc_dir) +
                         " pkg-config --cflags --libs actionkit) -o " + Quote(build.path() / "hello"));
  EXPECT_EQ(out.status, 0) << out.text;
  EXPECT_TRUE(fs::is_regular_file(build.path() / "hello"));
  const Output flags = Shell("PKG_CONFIG_PATH=" + Quote(pc_dir) + " pkg-config --cflags actionkit");
  EXPECT_NE(flags.text.find(Root().string()), std::string::npos) << "the flags point outside the unpacked root: " << flags.text;
}

}  // namespace
