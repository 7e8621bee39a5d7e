// The start-up probe of the X server, the X error handler and the handler
// for a lost connection; see x11_link.h.
#include "platform/x11/x11_link.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/app_log.h"

namespace kit {

void XConnectionCloser::operator()(Display* display) const { XCloseDisplay(display); }

namespace {

// Xlib calls this when the X server goes away and ends the process if it
// returns. Nothing of the window system can be used any more: write the
// log's last lines and leave with -1 instead of Xlib's plain exit.
extern "C" int OnXConnectionLost(Display*) {
  LogWrite("Fatal: the connection to the X server was lost\n");
  LogAllocDump();
  LogStop();
  std::_Exit(-1);
}

}  // namespace

XConnectionLossHandler::XConnectionLossHandler()
    : previous_(reinterpret_cast<void (*)()>(XSetIOErrorHandler(OnXConnectionLost))) {}

XConnectionLossHandler::~XConnectionLossHandler() {
  // Put the previous handler back unless someone replaced ours meanwhile.
  const XIOErrorHandler current = XSetIOErrorHandler(reinterpret_cast<XIOErrorHandler>(previous_));
  if (current != OnXConnectionLost) XSetIOErrorHandler(current);
}

// --- the start-up probe --------------------------------------------------------

bool XProbeWanted(const char* display, const char* driver_hint) {
  if (display == nullptr || display[0] == '\0') return false;
  if (driver_hint == nullptr || driver_hint[0] == '\0') return true;
  // SDL tries the drivers of a comma-separated list in order.
  const char* end = std::strchr(driver_hint, ',');
  const std::size_t first = end != nullptr ? static_cast<std::size_t>(end - driver_hint) : std::strlen(driver_hint);
  return first == 3 && (driver_hint[0] == 'x' || driver_hint[0] == 'X') && driver_hint[1] == '1' &&
         driver_hint[2] == '1';
}

namespace {

// One XOpenDisplay on a thread of its own. Shared with that thread, which
// may outlive the probe when the server never answers.
struct Attempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  Display* display = nullptr;
  int error = 0;  // errno right after a failed XOpenDisplay
};

void RunAttempt(const std::shared_ptr<Attempt>& attempt, const std::string& name) {
  errno = 0;
  Display* display = XOpenDisplay(name.c_str());
  const int error = errno;
  std::unique_lock lock(attempt->mutex);
  if (attempt->abandoned) {
    lock.unlock();
    if (display != nullptr) XCloseDisplay(display);
    return;
  }
  attempt->display = display;
  attempt->error = error;
  attempt->done = true;
  attempt->finished.notify_all();
}

}  // namespace

XServerProbe ProbeXServer(const std::string& display, std::chrono::milliseconds answer_limit,
                          std::chrono::milliseconds retry_for,
                          const std::function<void(int attempt, const std::string& why)>& on_failure) {
  XServerProbe probe;
  const auto give_up = std::chrono::steady_clock::now() + retry_for;
  for (;;) {
    ++probe.attempts;
    auto attempt = std::make_shared<Attempt>();
    try {
      std::thread(RunAttempt, attempt, display).detach();
    } catch (const std::system_error&) {
      RunAttempt(attempt, display);  // no thread to be had: an attempt without a time limit
    }
    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, answer_limit, [&] { return attempt->done; })) {
      attempt->abandoned = true;
      probe.outcome = XServerProbe::Outcome::kNoAnswer;
      probe.failure = "no answer within " + std::to_string(answer_limit.count()) + " ms";
      return probe;
    }
    if (attempt->display != nullptr) {
      probe.outcome = XServerProbe::Outcome::kAnswered;
      probe.root_depth = DefaultDepth(attempt->display, DefaultScreen(attempt->display));
      probe.connection.reset(attempt->display);
      return probe;
    }
    probe.failure = attempt->error != 0 ? std::string("the connection failed: ") + std::strerror(attempt->error)
                                        : std::string("the connection failed");
    if (on_failure) on_failure(probe.attempts, probe.failure);
    if (std::chrono::steady_clock::now() >= give_up) {
      probe.outcome = XServerProbe::Outcome::kUnreachable;
      return probe;
    }
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// --- the error handler -----------------------------------------------------------

namespace {

constexpr int kMaxLoggedWindowErrors = 10;

// Xlib's error handler is the process's, and takes no context of ours: the
// one watch whose handler is installed (or null), and the handler it
// replaced.
std::atomic<XWindowWatch*> g_watching = nullptr;
std::atomic<XErrorHandler> g_previous = nullptr;

std::string Describe(Display* display, const XErrorEvent& error) {
  char text[160] = "";
  XGetErrorText(display, error.error_code, text, sizeof text);
  char number[16];
  std::snprintf(number, sizeof number, "%d", error.request_code);
  char request[80] = "";
  XGetErrorDatabaseText(display, "XRequest", number, "", request, sizeof request);
  char line[400];
  std::snprintf(line, sizeof line, "%s (request %d.%d%s%s, resource 0x%lx)", text, error.request_code,
                error.minor_code, request[0] != '\0' ? " " : "", request, error.resourceid);
  return line;
}

}  // namespace

// The installed handler's work; runs on whichever thread reads the
// connection (for SDL's, the window's thread, inside an SDL call) and makes
// no requests itself.
struct XErrorHandling {
  static bool Watches(const XWindowWatch& w, const Display* display) {
    return display != nullptr && display == w.display_.load();
  }
  static int OnError(XWindowWatch& w, Display* display, const XErrorEvent& error) {
    if (w.lost_) return 0;  // requests still in flight on the destroyed window
    const unsigned long window = w.window_;
    if (error.resourceid == window && (error.error_code == BadWindow || error.error_code == BadDrawable)) {
      w.lost_ = true;
      return 0;
    }
    std::lock_guard lock(w.mutex_);
    if (error.resourceid == window) {
      if (++w.window_errors_ <= kMaxLoggedWindowErrors) {
        LogPrintf("An X request on the window failed and was ignored: %s\n", Describe(display, error).c_str());
      }
      return 0;
    }
    if (w.error_.empty()) w.error_ = Describe(display, error);
    return 0;
  }
};

namespace {

extern "C" int OnXError(Display* display, XErrorEvent* error) {
  XWindowWatch* watch = g_watching.load();
  if (watch == nullptr || !XErrorHandling::Watches(*watch, display)) {
    const XErrorHandler previous = g_previous;
    return previous != nullptr ? previous(display, error) : 0;
  }
  return XErrorHandling::OnError(*watch, display, *error);
}

}  // namespace

XWindowWatch::~XWindowWatch() { Unwatch(); }

void XWindowWatch::Watch(Display* display, unsigned long window) {
  Unwatch();
  lost_ = false;
  window_ = window;
  {
    std::lock_guard lock(mutex_);
    error_.clear();
    window_errors_ = 0;
  }
  g_watching = this;
  const XErrorHandler previous = XSetErrorHandler(OnXError);
  g_previous = previous != OnXError ? previous : nullptr;
  display_ = display;
}

void XWindowWatch::Unwatch() {
  Display* display = display_;
  if (display == nullptr) return;
  XSync(display, False);
  display_ = nullptr;
  // Put the previous handler back unless someone replaced ours meanwhile.
  const XErrorHandler current = XSetErrorHandler(g_previous);
  if (current != OnXError) XSetErrorHandler(current);
  g_previous = nullptr;
  XWindowWatch* self = this;
  g_watching.compare_exchange_strong(self, nullptr);
  // Nothing of this window may reach a later start (perhaps on another driver).
  window_ = 0;
  lost_ = false;
  std::lock_guard lock(mutex_);
  error_.clear();
}

void XWindowWatch::NoteEvent(const XEvent& event) {
  // Only the server's own notice: another client can send a false one.
  if (event.type == DestroyNotify && event.xany.send_event == False && window_ != 0 &&
      event.xdestroywindow.window == window_) {
    lost_ = true;
  }
}

void XWindowWatch::QueueUnmapOfLostWindow() {
  Display* display = display_;
  if (display == nullptr || !lost_ || window_ == 0) return;
  XEvent event{};
  event.xunmap.type = UnmapNotify;
  event.xunmap.display = display;
  event.xunmap.event = window_;
  event.xunmap.window = window_;
  XPutBackEvent(display, &event);
}

std::string XWindowWatch::TakeError() {
  std::lock_guard lock(mutex_);
  std::string error;
  error.swap(error_);
  return error;
}

}  // namespace kit
