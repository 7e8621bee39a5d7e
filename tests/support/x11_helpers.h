// Looking at and poking a real X server from tests: find the game's window,
// read its geometry and hints, give focus, close it the way a window
// manager does, read pixels, and send key events through XTest.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* get() const { return display_; }

  // Top-level windows (children of the root) titled `title`, mapped or not.
  int CountWindowsTitled(const std::string& title, bool mapped_only = true);
  std::optional<Window> FindWindowTitled(const std::string& title, bool mapped_only = true);

  struct Geometry {
    int x, y;           // client area's top-left on the screen
    int width, height;  // client area
  };
  Geometry GetGeometry(Window window);
  std::string GetClassName(Window window);  // WM_CLASS res_class
  std::pair<std::string, std::string> GetClassHint(Window window);  // WM_CLASS res_name, res_class
  // A CARDINAL property's 32-bit items (_NET_WM_ICON: width, height, ARGB
  // pixels...); empty when absent.
  std::vector<unsigned long> GetCardinals(Window window, const char* property);
  // WM_NORMAL_HINTS min and max size (0 when absent).
  void GetSizeHints(Window window, int* min_w, int* min_h, int* max_w, int* max_h);
  int ScreenWidth();
  int ScreenHeight();

  void Focus(Window window);
  Window FocusedWindow();
  // A plain mapped window of our own, for taking focus away.
  Window MakeOtherWindow();
  void SendDelete(Window window);  // WM_DELETE_WINDOW client message
  // A WM_PROTOCOLS client message naming `protocol` (WM_DELETE_WINDOW,
  // WM_TAKE_FOCUS), as a window manager sends it.
  void SendProtocol(Window window, const char* protocol);
  void Destroy(Window window);     // XDestroyWindow, as a hostile client may
  // Switches the screen to a new RandR mode of `width` x `height` refreshed
  // `refresh_hz` times a second (as `xrandr --newmode`, `--addmode` and
  // `--output ... --mode` do, with the screen resized to the mode). False
  // when the server refuses.
  bool SetScreenMode(int width, int height, int refresh_hz);
  // Switches the screen to the server's own mode of `width` x `height` (a
  // real Xorg's configured modes), as `xrandr --output ... --mode` does.
  bool SwitchToMode(int width, int height);
  // XReparentWindow into `parent` at (0, 0), as `xdotool windowreparent` does.
  void Reparent(Window window, Window parent);
  void Resize(Window window, int width, int height);
  // Asks the window manager to put `window`'s client area at (x, y) as the
  // player's move (_NET_MOVERESIZE_WINDOW from a user action).
  void MoveAsPlayer(Window window, int x, int y);

  // The pixel at screen (x, y) as 0xRRGGBB.
  std::uint32_t PixelAt(int x, int y);
  // The screen's `width` x `height` pixels from (x, y), row by row, as
  // 0xRRGGBB on a 24-bit server; empty when they cannot be read.
  std::vector<std::uint32_t> Capture(int x, int y, int width, int height);

  // Real key events through XTest; `keysym_name` as in XStringToKeysym ("Left", "c", "Escape").
  void KeyDown(const char* keysym_name);
  void KeyUp(const char* keysym_name);
  // Moves the pointer to screen (x, y) through XTest.
  void MovePointer(int x, int y);
  void Sync();

 private:
  Display* display_ = nullptr;
};

// Floods the X server with input from a thread and a connection of its
// own, until the object goes away: pointer motion through XTest, back and
// forth by a pixel around (x, y) at `motion_hz` moves a second, as a
// gaming mouse over the window does; when `keys` is not empty, a press
// and release of the next of them at `key_hz` a second; and, when
// `focus_window` is set, the input focus moved to a window of the flood's
// own and straight back, `focus_hz` moves a second, as a hostile client (or
// a confused window manager) may.
class InputFlood {
 public:
  struct Options {
    std::string display;
    int x = 0, y = 0;  // screen position to move around
    int motion_hz = 1000;
    std::vector<std::string> keys;  // keysym names
    int key_hz = 0;
    Window focus_window = 0;
    int focus_hz = 0;
  };
  explicit InputFlood(Options options);
  ~InputFlood();
  InputFlood(const InputFlood&) = delete;
  InputFlood& operator=(const InputFlood&) = delete;

  long motions() const { return motions_; }
  long key_presses() const { return key_presses_; }
  long focus_moves() const { return focus_moves_; }

 private:
  void Run();

  Options options_;
  std::atomic<bool> stop_ = false;
  std::atomic<long> motions_ = 0;
  std::atomic<long> key_presses_ = 0;
  std::atomic<long> focus_moves_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
