// The RandR watch; see randr_watch.h.
#include "platform/x11/randr_watch.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace kit {
namespace {

// Watches the X screen's size and refresh rate over a connection of its own. Init subscribes to
// RandR events on the root window and stores the first reading; TakeChange uses events only as a
// hint to read again and compares the result with that stored mode.
class XcbRandrWatch final : public RandrWatch {
 public:
  ~XcbRandrWatch() override {
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  bool Init(const char* display_name) {
    int screen_number = 0;
    c_ = xcb_connect(display_name, &screen_number);
    // xcb_connect returns an object even on failure, and the destructor must still release it.
    if (xcb_connection_has_error(c_)) return false;
    // This reply belongs to the connection and must not be freed.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr == nullptr || !randr->present) return false;
    first_event_ = randr->first_event;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // For display ":0.1" the number is 1, so one step reaches the second screen.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return false;
    root_ = it.data->root;
    // The version must be asked before the server sends events of 1.2.
    std::free(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 2), nullptr));
    xcb_randr_select_input(c_, root_,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(c_);
    // Read after subscribing, so a change in between still leaves an event behind.
    return Read(&last_);
  }

  bool TakeChange(ScreenMode* mode) override {
    bool changed = false;
    // Empties the queue without blocking, so a burst of events costs one reading.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
      // The top bit marks events sent by another client; masking it leaves the type.
      const int type = event->response_type & 0x7F;
      if (type == first_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == first_event_ + XCB_RANDR_NOTIFY) {
        changed = true;
      }
      std::free(event);
    }
    if (!changed) return false;
    ScreenMode now;
    // An event that leaves size and rate as they were is not reported, and *mode stays untouched.
    if (!Read(&now) || now == last_) return false;
    last_ = now;
    *mode = now;
    return true;
  }

 private:
  // The screen's size and its refresh rate as RandR 1.0 sums them up.
  bool Read(ScreenMode* mode) {
    xcb_randr_get_screen_info_reply_t* info =
        xcb_randr_get_screen_info_reply(c_, xcb_randr_get_screen_info(c_, root_), nullptr);
    if (info == nullptr) return false;
    const xcb_randr_screen_size_t* sizes = xcb_randr_get_screen_info_sizes(info);
    const int count = xcb_randr_get_screen_info_sizes_length(info);
    bool ok = false;
    // sizeID indexes the list, so it is checked first; an empty list fails here.
    if (info->sizeID < count) {
      mode->width = sizes[info->sizeID].width;
      mode->height = sizes[info->sizeID].height;
      mode->refresh_hz = info->rate;
      ok = true;
    }
    std::free(info);
    return ok;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  int first_event_ = 0;
  ScreenMode last_;
};

}  // namespace

// On failure the half-made watch is destroyed here, which closes its connection.
std::unique_ptr<RandrWatch> RandrWatch::Open(const char* display_name) {
  auto watch = std::make_unique<XcbRandrWatch>();
  if (!watch->Init(display_name)) return nullptr;
  return watch;
}

}  // namespace kit
