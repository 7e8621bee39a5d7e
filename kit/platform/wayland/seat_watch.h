// What the kit watches of the Wayland desktop beside SDL, on an event queue
// of its own (what the compositor sends SDL stays SDL's): whether any seat
// has a keyboard, and whether the compositor offers to draw decorations
// itself (xdg-decoration).
#pragma once

#include <cstdint>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;

namespace kit {

class SeatWatch {
 public:
  SeatWatch() = default;
  SeatWatch(const SeatWatch&) = delete;
  SeatWatch& operator=(const SeatWatch&) = delete;
  ~SeatWatch() { Stop(); }

  // Starts watching on SDL's connection `display`: the globals and each
  // seat's first capabilities are read before it returns. False (and
  // nothing watched) when the compositor did not answer.
  bool Start(wl_display* display);
  void Stop();

  // Whether a seat has a keyboard now, from what SDL has read off the
  // connection so far. True while nothing is watched: the window's focus
  // then counts as it does elsewhere.
  bool HasKeyboard();
  // Whether the compositor offers server-side decorations.
  bool OffersServerDecorations() const { return decoration_offer_; }

 private:
  struct Seat {
    wl_seat* seat;
    std::uint32_t name;
    bool keyboard;
  };
  static void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void GlobalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities);
  static void SeatName(void* data, wl_seat* seat, const char* name);

  wl_display* display_ = nullptr;
  wl_event_queue* queue_ = nullptr;
  wl_display* wrapper_ = nullptr;  // SDL's display, its new objects on queue_
  wl_registry* registry_ = nullptr;
  std::vector<Seat> seats_;
  bool decoration_offer_ = false;
};

}  // namespace kit
