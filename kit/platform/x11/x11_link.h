// The kit's own dealings with Xlib, beside SDL's: a first connection to the
// X server at start-up, with a time limit and retries, and an X error
// handler that knows the game's window. Built only where there is X, and
// used through the X11 window system (x11_window_system.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Xlib's types as Xlib declares them, so that this header needs no X
// headers where there are none.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

namespace kit {

// Whether start-up should reach the X server itself before SDL does: DISPLAY
// names one and SDL is to try X11 first (no driver named, or x11 first in
// the list). `driver_hint` is SDL's video driver hint (or environment).
bool XProbeWanted(const char* display, const char* driver_hint);

struct XConnectionCloser {
  void operator()(Display* display) const;
};

struct XServerProbe {
  enum class Outcome {
    kAnswered,     // a connection was made (kept in `connection`)
    kNoAnswer,     // an attempt got no answer within the time limit
    kUnreachable,  // every attempt failed until the retry time was up
  };
  Outcome outcome = Outcome::kUnreachable;
  int attempts = 0;
  int root_depth = 0;   // of the default screen, once answered
  std::string failure;  // why the last attempt failed
  // The answered connection. Keep it until SDL has its own: an X server
  // whose last client leaves resets itself (Xvfb, or Xorg without
  // -noreset), and SDL's connection would then wait a fifth of a second
  // for the reset to finish.
  std::unique_ptr<Display, XConnectionCloser> connection;
};

// Opens one connection to `display`. XOpenDisplay cannot be
// interrupted, so each attempt runs on a thread of its own; an attempt still
// waiting after `answer_limit` ends the probe with kNoAnswer and its thread
// is left to finish by itself (it closes whatever it gets). A failed attempt
// is tried again, 50 ms later, until `retry_for` has passed since the first;
// `on_failure` hears about each failed one.
XServerProbe ProbeXServer(const std::string& display, std::chrono::milliseconds answer_limit,
                          std::chrono::milliseconds retry_for,
                          const std::function<void(int attempt, const std::string& why)>& on_failure);

// While it lives, a lost X connection ends the process with the log's last
// lines; the handler that was there before is put back after.
class XConnectionLossHandler {
 public:
  XConnectionLossHandler();
  XConnectionLossHandler(const XConnectionLossHandler&) = delete;
  XConnectionLossHandler& operator=(const XConnectionLossHandler&) = delete;
  ~XConnectionLossHandler();

 private:
  void (*previous_)();  // Xlib's XIOErrorHandler, kept without its header
};

// --- the game's window on SDL's connection ----------------------------------------

// Installs, while it watches, an X error handler for `display` (SDL's
// connection) that treats errors about `window` (BadWindow or BadDrawable on
// its id), and every error once the window is gone, as the window having
// been destroyed by someone else; other errors on our window are logged and
// ignored, and any other error on `display` is kept for TakeError. Errors on
// other connections go to the handler that was there before. One watch at a
// time: the X11 window system's, while a window is attached.
class XWindowWatch {
 public:
  XWindowWatch() = default;
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;
  ~XWindowWatch();

  void Watch(Display* display, unsigned long window);
  // Flushes what is pending on the watched connection (so its errors arrive
  // here), then puts the previous handler back and forgets the window. Safe
  // when nothing is watched.
  void Unwatch();
  // An X event SDL passed on: a DestroyNotify for the watched window marks
  // it lost at once, before any request on it can fail.
  void NoteEvent(const XEvent& event);
  // Whether the watched window was destroyed by another program.
  bool Lost() const { return lost_; }
  // Before SDL destroys a lost window: SDL then waits for the window's
  // UnmapNotify, which a window destroyed with its parent never gets (and
  // SDL's check whether it is mapped reads attributes that are gone), so the
  // notice is queued on the watched connection for SDL to find. Nothing
  // when the window is not lost.
  void QueueUnmapOfLostWindow();
  // The first error not about the window since the last call, described;
  // empty when there was none.
  std::string TakeError();


 private:
  friend struct XErrorHandling;  // the installed handler (x11_link.cpp)
  std::atomic<Display*> display_ = nullptr;
  std::atomic<unsigned long> window_ = 0;
  std::atomic<bool> lost_ = false;
  std::mutex mutex_;  // guards the fields below
  std::string error_;  // first error not about the window, not yet taken
  int window_errors_ = 0;
};

}  // namespace kit
