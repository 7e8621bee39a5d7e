// Real Wayland desktops that a test starts and stops: sway (wlroots) and
// GNOME's mutter, each headless, with a runtime folder of its own, run as
// "nobody" when the test runs as root (both refuse root, or want a user's
// session), and what a test needs of each: the screen's picture, keys, the
// pointer (mutter) and the window tree (sway).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/game_screens.h"

namespace testing_support {

// `argv` as run by the user the compositors run as: "nobody" when the test
// runs as root (through setpriv), else the test's own user.
std::vector<std::string> AsDesktopUser(std::vector<std::string> argv);
// Gives `path`, and what it holds, to that user.
void GiveToDesktopUser(const std::filesystem::path& path);

// A child process whose standard input and output are pipes to the test.
class PipedProcess {
 public:
  PipedProcess(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;
  // Writes `line` and returns the next line the process writes (empty when
  // none came within `timeout`).
  std::string Ask(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::string ReadLine(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buffered_;
};

struct OutputPicture {
  int width = 0, height = 0;
  Pixels pixels;  // row by row, 0xRRGGBB
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Where `frame` (640x480) is shown on `screen` with each of its pixels
// drawn as `scale` x `scale` screen pixels: the top-left screen pixel.
std::optional<Point> FindFrame(const OutputPicture& screen, const Pixels& frame, int scale = 1);
// The 640x480 picture at `origin` of `screen` (every `scale`th pixel).
Pixels FrameAt(const OutputPicture& screen, Point origin, int scale = 1);

class WaylandDesktop {
 public:
  virtual ~WaylandDesktop();
  virtual bool ok() const = 0;
  virtual std::string Name() const = 0;
  // The compositor's own output, for a failing test's message.
  virtual std::string Log() const = 0;
  // What a Wayland client started from the test sees: the compositor's
  // socket in its runtime folder, no X display, SDL's Wayland driver.
  std::map<std::string, std::optional<std::string>> ClientEnvironment() const;
  const std::filesystem::path& runtime() const { return runtime_.path(); }
  virtual std::string Socket() const = 0;

  virtual OutputPicture Capture() = 0;
  virtual void KeyDown(const char* keysym_name) = 0;
  virtual void KeyUp(const char* keysym_name) = 0;
  KeyInput Keys() {
    return KeyInput{[this](const char* k) { KeyDown(k); }, [this](const char* k) { KeyUp(k); }};
  }

 protected:
  WaylandDesktop();
  // Stops the compositor and what it started (its process group).
  void Stop();

  TempDir runtime_;
  std::unique_ptr<ChildProcess> compositor_;
};

class VirtualKeyboard;

// sway on wlroots' headless backend, drawn by pixman, its Xwayland off and
// no input device of its own (the seat has no keyboard until a test adds
// one). `output` is the headless output's line of sway's configuration
// after "output HEADLESS-1" (e.g. "resolution 1024x768 scale 1").
class SwayDesktop final : public WaylandDesktop {
 public:
  explicit SwayDesktop(const std::string& output = "resolution 1024x768");
  ~SwayDesktop() override;
  bool ok() const override { return ok_; }
  std::string Name() const override { return "sway"; }
  std::string Log() const override;
  std::string Socket() const override { return socket_; }

  OutputPicture Capture() override;  // grim
  // Keys go through a virtual keyboard, added to the seat on first use (or
  // by AddKeyboard) and kept until RemoveKeyboard.
  void KeyDown(const char* keysym_name) override;
  void KeyUp(const char* keysym_name) override;
  bool AddKeyboard();
  void RemoveKeyboard();

  // A swaymsg command ("[pid=12] focus"); true when sway did it.
  bool Command(const std::string& command);
  struct WindowState {
    int x = 0, y = 0, width = 0, height = 0;  // the client area, on the output
    bool floating = false;
    bool focused = false;
    std::string app_id;  // "-" when the window has none
  };
  // The window of the client `pid`, from sway's tree.
  std::optional<WindowState> WindowOf(pid_t pid);

 private:
  std::map<std::string, std::optional<std::string>> ToolEnvironment() const;
  bool ok_ = false;
  std::string socket_;
  std::string ipc_socket_;
  std::unique_ptr<VirtualKeyboard> keyboard_;
};

// mutter, GNOME's compositor, headless with one 1024x768 virtual monitor,
// in a D-Bus session of its own with PipeWire beside it; keys, the pointer
// and pictures through mutter's RemoteDesktop and ScreenCast services
// (tests/wayland/mutter_remote.py).
class MutterDesktop final : public WaylandDesktop {
 public:
  MutterDesktop();
  ~MutterDesktop() override;
  bool ok() const override { return ok_; }
  std::string Name() const override { return "mutter"; }
  std::string Log() const override;
  std::string Socket() const override { return "wayland-actiondemo"; }

  OutputPicture Capture() override;
  void KeyDown(const char* keysym_name) override;
  void KeyUp(const char* keysym_name) override;
  // A left click at (x, y) on the monitor.
  void Click(int x, int y);
  void MovePointer(int x, int y);

 private:
  // One start of mutter, PipeWire and the remote-desktop helper; true when
  // they answer.
  bool Start();
  bool Tell(const std::string& line);
  bool ok_ = false;
  std::unique_ptr<PipedProcess> remote_;
};

}  // namespace testing_support
