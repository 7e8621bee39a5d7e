// The window system on X11: the probe of the X server before SDL starts,
// presentation through X Present (x_present.h), the watch on the window for
// errors and its destruction by another program (x11_link.h), and the
// inactive wait asleep on SDL's X connection.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/app_log.h"
#include "os/os.h"
#include "platform/window_system.h"
#include "platform/x11/randr_watch.h"
#include "platform/x11/x11_link.h"
#include "platform/x11/x_present.h"

namespace kit {
namespace {

// The first connection to the X server: how long it may take to answer.
constexpr auto kXAnswerLimit = std::chrono::milliseconds(3000);
constexpr std::int64_t kLongestXSleepNs = 100'000'000;

class XPreflight final : public VideoPreflight {
 public:
  explicit XPreflight(const char* display) : display_(display) {}

  Result Reach(std::chrono::milliseconds time_left) override {
    probe_ = XServerProbe{};  // the last attempt's connection closed first
    probe_ = ProbeXServer(display_, kXAnswerLimit, time_left, [&](int attempt, const std::string& why) {
      LogPrintf("Connecting to the X server at %s, attempt %d: %s\n", display_.c_str(), attempt, why.c_str());
    });
    if (probe_.outcome == XServerProbe::Outcome::kNoAnswer) {
      LogPrintf("No display is available: the X server at %s accepted the connection but did not answer within %d s\n",
                display_.c_str(), static_cast<int>(kXAnswerLimit.count() / 1000));
      return Result::kNoDisplay;
    }
    if (probe_.outcome == XServerProbe::Outcome::kUnreachable) {
      LogPrintf("No display is available: the X server at %s could not be reached in %d attempts (%s)\n",
                display_.c_str(), probe_.attempts, probe_.failure.c_str());
      return Result::kNoDisplay;
    }
    return Result::kReady;
  }

  int ScreenDepth() const override { return probe_.root_depth; }

  void NoteMissed(const char* driver) override {
    LogPrintf("SDL did not reach the X server at %s (it chose the %s driver); trying again\n", display_.c_str(),
              driver != nullptr ? driver : "(none)");
  }

 private:
  std::string display_;
  XServerProbe probe_;
};

class X11WindowSystem final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;

  void Attach(SDL_Window* window, PixelLayout layout) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    watch_.Watch(display_, info.info.x11.window);
    LogScreenIfNotTheNamedOne(info.info.x11.window);
    randr_ = RandrWatch::Open(DisplayString(display_));
    present_.Start(DisplayString(display_), info.info.x11.window, layout);
  }

  void Detach() override {
    randr_.reset();
    present_.Stop();
    display_ = nullptr;
  }

  bool Present(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) override {
    return present_.Show(frame, changed, at_vblank, period_ns);
  }
  void ForgetScreen() override { present_.ForgetScreen(); }
  Surface LendBuffer(const Surface& back, const ChangedAreas& unsent) override {
    return present_.LendBuffer(back, unsent);
  }

  void WaitForMessages() override {
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || EndSignalTaken()) return;
    if (display_ == nullptr) {
      WindowSystem::WaitForMessages();
      return;
    }
    // Events already read off the connection would never make it readable
    // again.
    if (MessagesMayBeWaiting()) return;
    WaitForReadableOrEndSignal(ConnectionNumber(display_), kLongestXSleepNs);
  }

  // Sends what SDL left unsent and reads what has arrived (one read of the
  // socket; an event Xlib or XCB already read counts as waiting too).
  bool MessagesMayBeWaiting() override { return display_ == nullptr || XEventsQueued(display_, QueuedAfterFlush) > 0; }

  void NoteSystemMessage(const SDL_SysWMmsg& message) override {
    if (message.subsystem == SDL_SYSWM_X11) watch_.NoteEvent(message.msg.x11.event);
  }

  bool WindowLost() override { return watch_.Lost(); }

  bool TakeScreenChange(int* width, int* height, int* refresh_hz) override {
    ScreenMode mode;
    if (randr_ == nullptr || !randr_->TakeChange(&mode)) return false;
    *width = mode.width;
    *height = mode.height;
    *refresh_hz = mode.refresh_hz;
    return true;
  }
  void BeforeWindowDestroyed() override { watch_.QueueUnmapOfLostWindow(); }

  std::string TakeFatalReason() override {
    const std::string error = watch_.TakeError();
    return error.empty() ? error : "An X request failed: " + error;
  }

 private:
  // SDL puts the window on its first display, which is screen 0 unless the
  // named screen has a primary output: with DISPLAY naming another screen
  // (":0.1"), the desktop logged is screen 0's, and the log says why.
  void LogScreenIfNotTheNamedOne(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.screen == nullptr) return;
    const int on = XScreenNumberOfScreen(attributes.screen);
    const int named = DefaultScreen(display_);
    if (on != named) {
      LogPrintf("DISPLAY names screen %d, but the window is on screen %d, whose desktop is the one above\n", named, on);
    }
  }

  // For as long as this window system is the kit's; put back last.
  XConnectionLossHandler connection_loss_;
  // SDL's own connection to the X server, while the window is attached.
  Display* display_ = nullptr;
  // Errors on SDL's connection and the window's destruction by another
  // program; stopped last (its handler stays until everything on the
  // connection that concerns the window has been answered).
  XWindowWatch watch_;
  // Frames at the display's vertical blank, on a connection of the kit's
  // own; let go before the window is destroyed (Detach).
  XPresentPath present_;
  // The screen's RandR mode changes, on a connection of the kit's own.
  std::unique_ptr<RandrWatch> randr_;
};

}  // namespace

std::unique_ptr<WindowSystem> MakeX11WindowSystem(unsigned flags) { return std::make_unique<X11WindowSystem>(flags); }

// Wherever SDL is to use X11 (DISPLAY names a server, and no driver or x11
// first is asked for).
std::unique_ptr<VideoPreflight> MakeXPreflight() {
  const char* display = std::getenv("DISPLAY");
  if (!XProbeWanted(display, SDL_GetHint(SDL_HINT_VIDEODRIVER))) return nullptr;
  return std::make_unique<XPreflight>(display);
}

}  // namespace kit
