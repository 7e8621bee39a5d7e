// The seat watch of seat_watch.h.
#include "platform/wayland/seat_watch.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

namespace kit {

// Keeps a live list of the compositor's seats, and whether each has a keyboard, on an event queue
// of its own over a connection the caller passes in and keeps. Start binds the registry and makes
// two round trips, so seats and their capabilities are known when it returns true. Later changes
// reach the callbacks only when HasKeyboard dispatches the queue. Stop undoes a whole or partial
// Start, and Start runs it first, so starting again is allowed.
bool SeatWatch::Start(wl_display* display) {
  Stop();
  queue_ = wl_display_create_queue(display);
  if (queue_ == nullptr) return false;
  wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (wrapper_ == nullptr) {
    Stop();
    return false;
  }
  // The registry made from the wrapper inherits this queue, and so do seats bound from it. Setting
  // the queue after making the registry could let its first events land on the default queue.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
  display_ = display;
  static const wl_registry_listener listener{Global, GlobalRemove};
  registry_ = wl_display_get_registry(wrapper_);
  // The callbacks get this object's address, so it must not move until Stop.
  wl_registry_add_listener(registry_, &listener, this);
  // The globals, then each seat's capabilities.
  if (wl_display_roundtrip_queue(display_, queue_) < 0 || wl_display_roundtrip_queue(display_, queue_) < 0) {
    Stop();
    return false;
  }
  return true;
}

void SeatWatch::Stop() {
  for (const Seat& seat : seats_) {
    if (wl_seat_get_version(seat.seat) >= WL_SEAT_RELEASE_SINCE_VERSION) {
      wl_seat_release(seat.seat);
    } else {
      wl_seat_destroy(seat.seat);
    }
  }
  seats_.clear();
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  registry_ = nullptr;
  if (wrapper_ != nullptr) wl_proxy_wrapper_destroy(wrapper_);
  wrapper_ = nullptr;
  // The queue goes last, after the proxies attached to it.
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  queue_ = nullptr;
  display_ = nullptr;
  decoration_offer_ = false;
}

// Answers true while not started, but false when started with no seat.
bool SeatWatch::HasKeyboard() {
  if (display_ == nullptr) return true;
  // What SDL read off the socket for this queue is handled here; nothing is
  // read, so this never waits.
  wl_display_dispatch_queue_pending(display_, queue_);
  return std::any_of(seats_.begin(), seats_.end(), [](const Seat& s) { return s.keyboard; });
}

void SeatWatch::Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
  auto* self = static_cast<SeatWatch*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    static const wl_seat_listener listener{Capabilities, SeatName};
    // Version 5 at most: release is all this needs beyond the first.
    const std::uint32_t bound = std::min<std::uint32_t>(version, WL_SEAT_RELEASE_SINCE_VERSION);
    // A seat offered at version 7 is bound at 5, one at 3 stays at 3; Stop picks release or
    // destroy by that bound version.
    auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, bound));
    if (seat == nullptr) return;
    self->seats_.push_back(Seat{seat, name, false});
    wl_seat_add_listener(seat, &listener, self);
  } else if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) {
    self->decoration_offer_ = true;
  }
}

void SeatWatch::GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<SeatWatch*>(data);
  const auto gone = std::find_if(self->seats_.begin(), self->seats_.end(), [&](const Seat& s) { return s.name == name; });
  if (gone == self->seats_.end()) return;
  wl_seat_destroy(gone->seat);
  self->seats_.erase(gone);
}

// Capabilities are sent as a full set, so a keyboard unplugged later clears the flag.
void SeatWatch::Capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* self = static_cast<SeatWatch*>(data);
  for (Seat& s : self->seats_) {
    if (s.seat == seat) s.keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  }
}

// Does nothing, but must exist: libwayland aborts on an event whose listener entry is null.
void SeatWatch::SeatName(void*, wl_seat*, const char*) {}

}  // namespace kit
