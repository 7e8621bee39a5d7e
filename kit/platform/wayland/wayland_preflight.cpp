// The look at the Wayland compositor before SDL's video starts on it, on a
// connection of the kit's own. SDL 2.26 waits for the compositor's answers
// without a time limit, so a compositor that accepts the connection and
// never answers would hold the start for ever, and it takes a seat for
// granted: on a compositor that offers none (weston's headless backend, a
// kiosk compositor started without input) SDL_Init crashes. Both are told in
// the log and refused instead.
#include <SDL.h>
#include <poll.h>
#include <strings.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/app_log.h"
#include "platform/window_system.h"

namespace kit {
namespace {

// How long the compositor may take to list its globals.
constexpr auto kWaylandAnswerLimit = std::chrono::milliseconds(3000);

bool NamesWayland(const char* driver_hint) {
  // SDL tries the drivers of a comma-separated list in order.
  const char* end = std::strchr(driver_hint, ',');
  const std::size_t first = end != nullptr ? static_cast<std::size_t>(end - driver_hint) : std::strlen(driver_hint);
  return first == 7 && strncasecmp(driver_hint, "wayland", 7) == 0;
}

class WaylandPreflight final : public VideoPreflight {
 public:
  ~WaylandPreflight() override { Close(); }

  Result Reach(std::chrono::milliseconds) override {
    Close();
    // A connection handed down by the compositor that started the program
    // (WAYLAND_SOCKET names its descriptor) can be taken only once, and it
    // is SDL's to take.
    const char* handed = std::getenv("WAYLAND_SOCKET");
    if (handed != nullptr && handed[0] != '\0') return Result::kAbsent;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    const std::string where = name != nullptr && name[0] != '\0' ? name : "wayland-0";
    display_ = wl_display_connect(nullptr);
    // No compositor to reach: SDL finds none either and goes on to its
    // other drivers, as without this look.
    if (display_ == nullptr) return Result::kAbsent;
    seats_ = 0;
    listed_ = false;
    static const wl_registry_listener registry_listener{Global, GlobalRemove};
    wl_registry* registry = wl_display_get_registry(display_);
    wl_callback* sync = wl_display_sync(display_);
    if (registry == nullptr || sync == nullptr) {
      LogPrintf("No display is available: the Wayland compositor at %s could not be asked for its globals\n",
                where.c_str());
      return Result::kNoDisplay;
    }
    static const wl_callback_listener sync_listener{Listed};
    wl_registry_add_listener(registry, &registry_listener, this);
    wl_callback_add_listener(sync, &sync_listener, this);
    // The whole limit whatever is left of the start's retries, as for the
    // X server: a slow compositor is not a missing one.
    const bool answered = ReadUntilListed(kWaylandAnswerLimit);
    wl_callback_destroy(sync);
    wl_registry_destroy(registry);
    if (!answered) {
      if (wl_display_get_error(display_) != 0) {
        LogPrintf("No display is available: the connection to the Wayland compositor at %s failed (%s)\n",
                  where.c_str(), std::strerror(wl_display_get_error(display_)));
      } else {
        LogPrintf(
            "No display is available: the Wayland compositor at %s accepted the connection but did not answer within "
            "%d s\n",
            where.c_str(), static_cast<int>(kWaylandAnswerLimit.count() / 1000));
      }
      return Result::kNoDisplay;
    }
    if (seats_ == 0) {
      LogPrintf(
          "No display is available: the Wayland compositor at %s offers no seat (no keyboard, pointer or touch "
          "screen), which SDL's Wayland driver cannot start without\n",
          where.c_str());
      return Result::kNoDisplay;
    }
    return Result::kReady;
  }

  int ScreenDepth() const override { return 0; }

  void NoteMissed(const char* driver) override {
    LogPrintf("SDL did not reach the Wayland compositor (it chose the %s driver); trying again\n",
              driver != nullptr ? driver : "(none)");
  }

 private:
  // Reads the compositor's events until the sync sent after the registry
  // request is answered (every global listed by then), for at most `limit`.
  bool ReadUntilListed(std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!listed_) {
      while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
        if (listed_) return true;
      }
      if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return false;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd ready{wl_display_get_fd(display_), POLLIN, 0};
      const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
      if (polled < 0 && errno == EINTR) {
        wl_display_cancel_read(display_);
        continue;
      }
      if (polled <= 0) {
        wl_display_cancel_read(display_);
        return false;
      }
      if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return false;
    }
    return true;
  }

  void Close() {
    if (display_ != nullptr) wl_display_disconnect(display_);
    display_ = nullptr;
  }

  static void Global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) ++static_cast<WaylandPreflight*>(data)->seats_;
  }
  static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static void Listed(void* data, wl_callback*, std::uint32_t) { static_cast<WaylandPreflight*>(data)->listed_ = true; }

  wl_display* display_ = nullptr;
  int seats_ = 0;
  bool listed_ = false;
};

}  // namespace

// Wherever SDL is to use Wayland: the driver asked for first is wayland, or
// none is asked for and there is no X display (SDL tries X11 first).
std::unique_ptr<VideoPreflight> MakeWaylandPreflight() {
  const char* hint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  const char* x_display = std::getenv("DISPLAY");
  const bool wanted = hint != nullptr && hint[0] != '\0' ? NamesWayland(hint) : x_display == nullptr || x_display[0] == '\0';
  if (!wanted) return nullptr;
  return std::make_unique<WaylandPreflight>();
}

}  // namespace kit
