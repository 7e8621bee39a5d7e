// Shared test helpers: temporary folders, child processes, a private X
// server, and reading pixels back from a frame.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

std::filesystem::path SourceDir();
std::filesystem::path TestDataDir();  // tests/data: the PNG and BMP suites
std::filesystem::path GamePath();     // the built ActionDemo executable
std::filesystem::path HelloPath();    // examples/hello, built in the tree
// The folder an environment variable names; empty when unset or empty.
std::filesystem::path PathFromEnvironment(const char* name);

// A fresh folder under the system's temporary directory, removed (with its
// contents) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Runs the current directory in `dir` for the scope of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& dir);
  ~ScopedChdir();

 private:
  std::filesystem::path old_;
};

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The surroundings of an in-process kit test on SDL's offscreen driver, for
// its lifetime: the driver named, a private runtime folder (the second-copy
// locks of tests running side by side never meet) and a private working
// folder, current meanwhile, where the log is written.
class OffscreenKitFolders {
 public:
  OffscreenKitFolders();
  const std::filesystem::path& work() const { return work_.path(); }

 private:
  ScopedEnv driver_{"SDL_VIDEODRIVER", "offscreen"};
  TempDir runtime_;
  ScopedEnv runtime_env_;
  TempDir work_;
  ScopedChdir chdir_;
};

// A child process started with fork/exec, killed if still running when the
// object goes away.
class ChildProcess {
 public:
  struct Options {
    std::filesystem::path cwd;
    std::map<std::string, std::optional<std::string>> env;  // nullopt removes
    bool quiet = false;  // standard output and error to /dev/null
    std::filesystem::path error_file = {};  // when set: standard error to this file (made anew)
  };
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (0..255), -(signal) if killed by a signal, or nullopt if
  // still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int sig);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A private Xvfb server on a free display number, stopped when the object
// goes away.
class XvfbServer {
 public:
  // `extra_args` go on Xvfb's command line (e.g. "-extension", "MIT-SHM").
  explicit XvfbServer(int width = 1024, int height = 768, int depth = 24, std::vector<std::string> extra_args = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool ok() const { return display_number_ >= 0; }
  std::string display() const { return ":" + std::to_string(display_number_); }
  void Kill();  // stops the server at once (the X server "going away")
  pid_t pid() const;

 private:
  int display_number_ = -1;
  std::unique_ptr<ChildProcess> server_;
};

// A real Xorg server (its dummy video driver, no input devices) on a free
// display number, with the modes 1024x768, 800x600 and 640x480 at 60 Hz
// (1024x768 first), and the openbox window manager on it, as a player's
// desktop has them. Stopped when the object goes away.
class XorgWithWindowManager {
 public:
  XorgWithWindowManager();
  ~XorgWithWindowManager();
  XorgWithWindowManager(const XorgWithWindowManager&) = delete;
  XorgWithWindowManager& operator=(const XorgWithWindowManager&) = delete;

  // False when Xorg or openbox did not start; why() says what they said.
  bool ok() const { return display_number_ >= 0 && window_manager_ != nullptr; }
  std::string why() const;
  std::string display() const { return ":" + std::to_string(display_number_); }

 private:
  TempDir dir_;
  int display_number_ = -1;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> window_manager_;
};

// A weston compositor nested in the X server `x_display`: its x11 backend
// drawn by pixman (no GPU needed), and a seat with keyboard and pointer,
// which SDL's Wayland driver needs. It listens on socket() in `runtime_dir`
// and reads the weston.ini text `config`; each of its `outputs` outputs is
// an X window titled "Weston Compositor - screenN". With an empty
// `x_display`, weston's headless backend instead: no window, and no seat at
// all. Stopped when the object goes away.
class WestonServer {
 public:
  WestonServer(const std::string& x_display, const std::filesystem::path& runtime_dir, const std::string& config,
               int outputs = 1);
  ~WestonServer();
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  bool ok() const { return ok_; }
  std::string socket() const { return "wayland-actiondemo"; }
  std::string Log() const;  // weston's own log, for a failing test's message
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  std::filesystem::path runtime_dir_;
  std::unique_ptr<ChildProcess> process_;
  bool ok_ = false;
};

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// Runs `body` in a forked child as an unprivileged user, so that cases
// about permissions hold also where the tests run as root (as in CI): when
// root, the child hands `owned` (and what they hold) to "nobody" and drops
// to that user and group. Returns true when the body ran and no
// expectation in it failed (their messages are printed by the child).
// Linux only.
::testing::AssertionResult RunUnprivileged(const std::vector<std::filesystem::path>& owned,
                                           const std::function<void()>& body);

// The kit's ms-prefixed log lines with prefix stripped ("12:\tText" -> "\tText").
std::vector<std::string> LogLines(const std::filesystem::path& log_file);
bool LogContains(const std::filesystem::path& log_file, const std::string& needle);
// Whether the log ends, byte for byte, with the memory report of a shut-down
// that holds nothing: "<ms>:Alloc memory dump" and
// "<ms>:\tTotal size:0(0.000kb)  Alloc num:0", each ending in CR LF.
::testing::AssertionResult LogEndsWithEmptyMemoryReport(const std::filesystem::path& log_file);

}  // namespace testing_support
