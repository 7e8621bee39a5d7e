// The desktop's part in the CPU rows: takes the focus from the program
// measured with a window of its own, or holds keys through XTest, on
// connections of its own to the X server in DISPLAY.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace perf {

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Maps a small window and gives it the focus once it is viewable.
  void TakeFocus();
  // Raises the top-level window titled `title` (a nested compositor's,
  // which hands the keys on to its own focused client), moves the pointer
  // into it and gives it the focus; false when there is none.
  bool FocusWindowTitled(const char* title);
  // Right and left arrows held in turn, half a second each, until stopped.
  void StartWalking();
  // One key held down until stopped.
  void StartHolding(KeySym key);
  // Lets go of the keys held; nothing when none is.
  void StopWalking();

 private:
  Display* display_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::thread walker_;
};

}  // namespace perf
