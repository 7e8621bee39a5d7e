// See x_present.h. All calls come from the window's thread under the call
// lock; the connection is the kit's own (not SDL's), so Present's events
// come to us and never through SDL's event loop.
#include "video/x11/x_present.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/present.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "core/app_log.h"
#include "os/os.h"

namespace kit {
namespace {

// Longest wait for the server to report a frame shown (or a pixmap idle):
// sixty vertical blanks at 60 Hz. A server that takes longer is not
// pacing frames any more; the kit then paces them itself.
constexpr std::int64_t kReplyLimitNs = 1'000'000'000;
constexpr std::size_t kRecentCompletions = 1024;

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x < x1, y0 <= y < y1
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int Area() const { return Empty() ? 0 : (x1 - x0) * (y1 - y0); }
};

Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return Rect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Where two byte runs of `n` bytes that differ somewhere first and last
// differ: eight bytes a step, then byte by byte within the word.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (a[i] == b[i]) ++i;
  return i;
}

std::size_t LastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = n;
  for (; i >= 8; i -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) break;
  }
  std::size_t j = i - 1;
  while (a[j] == b[j]) --j;
  return j;
}

// The smallest rectangle holding every pixel where `a` and `b` differ
// (same size and layout; `b` is tightly packed with `b_pitch`).
Rect Difference(const Surface& a, const std::uint8_t* b, int b_pitch) {
  const int bpp = BytesPerPixel(a.layout);
  const auto row_bytes = static_cast<std::size_t>(a.width) * bpp;
  Rect r{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y) {
    const std::uint8_t* pa = a.Row<std::uint8_t>(y);
    const std::uint8_t* pb = b + static_cast<std::ptrdiff_t>(y) * b_pitch;
    if (std::memcmp(pa, pb, row_bytes) == 0) continue;
    const std::size_t first = FirstDifference(pa, pb, row_bytes);
    const std::size_t last = LastDifference(pa, pb, row_bytes);
    r.x0 = std::min(r.x0, static_cast<int>(first) / bpp);
    r.x1 = std::max(r.x1, static_cast<int>(last) / bpp + 1);
    r.y0 = std::min(r.y0, y);
    r.y1 = y + 1;
  }
  return r.Empty() ? Rect{} : r;
}

void CopyRect(const Surface& from, std::uint8_t* to, int to_pitch, const Rect& r) {
  if (r.Empty()) return;
  const int bpp = BytesPerPixel(from.layout);
  const auto bytes = static_cast<std::size_t>(r.x1 - r.x0) * bpp;
  for (int y = r.y0; y < r.y1; ++y) {
    std::memcpy(to + static_cast<std::ptrdiff_t>(y) * to_pitch + r.x0 * bpp, from.Row<std::uint8_t>(y) + r.x0 * bpp,
                bytes);
  }
}

struct XcbDisconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// One shared-memory pixmap with its segment, and what it holds.
struct Buffer {
  int shm_id = -1;
  std::uint8_t* pixels = nullptr;
  xcb_shm_seg_t segment = 0;
  xcb_pixmap_t pixmap = 0;
  bool busy = false;  // presented, and the server has not said it is idle
  Rect stale;         // where it may differ from the frame on screen
};

class XPresenter {
 public:
  // Null, with the reason in `why`, when presenting this way is not possible.
  static std::unique_ptr<XPresenter> Open(const char* display_name, xcb_window_t window, PixelLayout layout,
                                          std::string* why);
  ~XPresenter();

  bool Show(const Surface& frame, bool at_vblank, std::string* why);
  void ForgetScreen() { screen_known_ = false; }
  XPresentReport Report() const {
    XPresentReport report = report_;
    report.active = true;
    report.recent.assign(recent_.begin(), recent_.end());
    return report;
  }

 private:
  XPresenter() = default;
  bool MakeBuffer(Buffer* buffer, std::string* why);
  // Reads Present's events until the completion of `serial` (or, with
  // serial 0, until `buffer` is idle), within kReplyLimitNs.
  bool WaitFor(std::uint32_t serial, const Buffer* buffer, std::string* why);
  void Take(xcb_generic_event_t* event);
  // Whether the connection broke or an error came back; `read`: reads
  // what has arrived first (which may put Present's events in their queue).
  bool ConnectionFailed(std::string* why, bool read = true);

  std::unique_ptr<xcb_connection_t, XcbDisconnect> c_;
  xcb_window_t window_ = 0;
  PixelLayout layout_ = PixelLayout::kXrgb8888;
  int width_ = 0, height_ = 0, pitch_ = 0, depth_ = 0;
  std::array<Buffer, 2> buffers_;
  int next_ = 0;  // the buffer the next frame goes into; the other is on screen
  bool screen_known_ = false;
  xcb_xfixes_region_t region_ = 0;
  xcb_special_event_t* events_ = nullptr;
  std::uint32_t event_id_ = 0;
  std::uint32_t serial_ = 0;
  std::uint32_t completed_serial_ = 0;
  bool last_at_vblank_ = false;
  std::uint64_t last_msc_ = 0;
  bool pending_at_vblank_ = false;
  bool pending_sent_ = false;
  std::deque<XPresentCompletion> recent_;
  XPresentReport report_;
};

std::unique_ptr<XPresenter> XPresenter::Open(const char* display_name, xcb_window_t window, PixelLayout layout,
                                             std::string* why) {
  std::unique_ptr<XPresenter> p(new XPresenter());
  p->c_.reset(xcb_connect(display_name, nullptr));
  xcb_connection_t* c = p->c_.get();
  if (xcb_connection_has_error(c)) {
    *why = "no connection of its own to the X server";
    return nullptr;
  }
  for (xcb_extension_t* ext : {&xcb_present_id, &xcb_shm_id, &xcb_xfixes_id}) xcb_prefetch_extension_data(c, ext);
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xcb_present_id);
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (present == nullptr || !present->present) {
    *why = "the X server has no Present extension";
    return nullptr;
  }
  if (shm == nullptr || !shm->present) {
    *why = "the X server has no MIT-SHM extension";
    return nullptr;
  }
  if (xfixes == nullptr || !xfixes->present) {
    *why = "the X server has no XFixes extension";
    return nullptr;
  }
  auto present_version = xcb_present_query_version(c, 1, 0);
  auto shm_version = xcb_shm_query_version(c);
  auto xfixes_version = xcb_xfixes_query_version(c, 5, 0);
  auto geometry = xcb_get_geometry(c, window);
  std::unique_ptr<xcb_present_query_version_reply_t, decltype(&std::free)> pv(
      xcb_present_query_version_reply(c, present_version, nullptr), &std::free);
  std::unique_ptr<xcb_shm_query_version_reply_t, decltype(&std::free)> sv(
      xcb_shm_query_version_reply(c, shm_version, nullptr), &std::free);
  std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> xv(
      xcb_xfixes_query_version_reply(c, xfixes_version, nullptr), &std::free);
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> gv(xcb_get_geometry_reply(c, geometry, nullptr),
                                                                     &std::free);
  if (!pv || !sv || !xv || !gv) {
    *why = "the X server did not answer the version and window queries";
    return nullptr;
  }
  if (!sv->shared_pixmaps || sv->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP) {
    *why = "the X server's MIT-SHM has no shared pixmaps";
    return nullptr;
  }
  if (xv->major_version < 2) {
    *why = "the X server's XFixes has no regions";
    return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    *why = "the X server stores pixels most significant byte first";
    return nullptr;
  }
  int bits = 0, pad = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == gv->depth) {
      bits = it.data->bits_per_pixel;
      pad = it.data->scanline_pad;
    }
  }
  if (bits != 8 * BytesPerPixel(layout) || pad == 0) {
    *why = "the window's depth stores pixels in another size than the frame";
    return nullptr;
  }
  p->window_ = window;
  p->layout_ = layout;
  p->width_ = gv->width;
  p->height_ = gv->height;
  p->depth_ = gv->depth;
  const int pad_bytes = pad / 8;
  p->pitch_ = (p->width_ * BytesPerPixel(layout) + pad_bytes - 1) / pad_bytes * pad_bytes;
  for (Buffer& b : p->buffers_) {
    if (!p->MakeBuffer(&b, why)) return nullptr;
  }
  p->region_ = xcb_generate_id(c);
  xcb_xfixes_create_region(c, p->region_, 0, nullptr);
  p->event_id_ = xcb_generate_id(c);
  xcb_void_cookie_t select = xcb_present_select_input_checked(
      c, p->event_id_, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  p->events_ = xcb_register_for_special_xge(c, &xcb_present_id, p->event_id_, nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(c, select)) {
    std::free(error);
    *why = "Present refused to report on the window";
    return nullptr;
  }
  return p;
}

bool XPresenter::MakeBuffer(Buffer* b, std::string* why) {
  xcb_connection_t* c = c_.get();
  const auto size = static_cast<std::size_t>(pitch_) * height_;
  b->shm_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (b->shm_id < 0) {
    *why = "no shared memory segment could be made";
    return false;
  }
  void* at = shmat(b->shm_id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(b->shm_id, IPC_RMID, nullptr);
    b->shm_id = -1;
    *why = "the shared memory segment could not be attached";
    return false;
  }
  b->pixels = static_cast<std::uint8_t*>(at);
  std::memset(b->pixels, 0, size);
  b->segment = xcb_generate_id(c);
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, b->segment, b->shm_id, 0));
  // Marked for removal at once: it goes when both sides have let go, even
  // if the process ends without its clean-up.
  shmctl(b->shm_id, IPC_RMID, nullptr);
  if (error != nullptr) {
    std::free(error);
    b->segment = 0;
    *why = "the X server cannot share memory with the kit (another machine?)";
    return false;
  }
  b->pixmap = xcb_generate_id(c);
  error = xcb_request_check(c, xcb_shm_create_pixmap_checked(c, b->pixmap, window_, width_, height_, depth_,
                                                             b->segment, 0));
  if (error != nullptr) {
    std::free(error);
    b->pixmap = 0;
    *why = "no shared memory pixmap could be made for the window";
    return false;
  }
  return true;
}

// The server frees the pixmaps, the segments' attachments and the event
// selection with the connection; nothing here waits for it (it may be the
// reason the kit is shutting down).
XPresenter::~XPresenter() {
  if (events_ != nullptr) xcb_unregister_for_special_event(c_.get(), events_);
  c_.reset();
  for (Buffer& b : buffers_) {
    if (b.pixels != nullptr) shmdt(b.pixels);
  }
}

bool XPresenter::ConnectionFailed(std::string* why, bool read) {
  xcb_connection_t* c = c_.get();
  if (xcb_connection_has_error(c)) {
    *why = "the connection to the X server failed";
    return true;
  }
  // Errors of requests sent unchecked (the window destroyed, say).
  while (xcb_generic_event_t* event = read ? xcb_poll_for_event(c) : xcb_poll_for_queued_event(c)) {
    const bool error = event->response_type == 0;
    if (error) {
      const auto* e = reinterpret_cast<xcb_generic_error_t*>(event);
      *why = "an X request failed (error " + std::to_string(e->error_code) + ", request " +
             std::to_string(e->major_code) + "." + std::to_string(e->minor_code) + ")";
    }
    std::free(event);
    if (error) return true;
  }
  return false;
}

void XPresenter::Take(xcb_generic_event_t* event) {
  const auto* generic = reinterpret_cast<xcb_present_generic_event_t*>(event);
  if (generic->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
    const auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    if (complete->serial == serial_ && complete->serial != completed_serial_) {
      completed_serial_ = complete->serial;
      if (pending_at_vblank_ && last_at_vblank_ && last_msc_ != 0 && complete->msc > last_msc_ + 1) {
        report_.missed_vblanks += complete->msc - last_msc_ - 1;
      }
      last_at_vblank_ = pending_at_vblank_;
      last_msc_ = complete->msc;
      recent_.push_back(XPresentCompletion{complete->msc, complete->ust, pending_sent_, pending_at_vblank_});
      if (recent_.size() > kRecentCompletions) recent_.pop_front();
    }
  } else if (generic->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
    const auto* idle = reinterpret_cast<xcb_present_idle_notify_event_t*>(event);
    for (Buffer& b : buffers_) {
      if (b.pixmap == idle->pixmap) b.busy = false;
    }
  }
  std::free(event);
}

bool XPresenter::WaitFor(std::uint32_t serial, const Buffer* buffer, std::string* why) {
  xcb_connection_t* c = c_.get();
  auto done = [&] { return serial != 0 ? completed_serial_ == serial : !buffer->busy; };
  const std::int64_t deadline = MonotonicNs() + kReplyLimitNs;
  while (!done()) {
    // Reads what has arrived when nothing is queued yet.
    if (xcb_generic_event_t* event = xcb_poll_for_special_event(c, events_)) {
      Take(event);
      continue;
    }
    // Without reading: whatever a read put in Present's queue must be seen
    // before the poll below waits for more.
    if (ConnectionFailed(why, /*read=*/false)) return false;
    const std::int64_t left = deadline - MonotonicNs();
    if (left <= 0) {
      *why = serial != 0 ? "the X server did not report a frame shown within a second"
                         : "the X server did not give a pixmap back within a second";
      return false;
    }
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>((left + 999'999) / 1'000'000));
  }
  return true;
}

bool XPresenter::Show(const Surface& frame, bool at_vblank, std::string* why) {
  xcb_connection_t* c = c_.get();
  if (frame.layout != layout_ || frame.width != width_ || frame.height != height_) {
    *why = "the frame no longer fits the window's pixmaps";
    return false;
  }
  if (ConnectionFailed(why)) return false;
  Buffer& target = buffers_[next_];
  Buffer& shown = buffers_[1 - next_];
  const Rect whole{0, 0, width_, height_};
  const Rect changed = screen_known_ ? Difference(frame, shown.pixels, pitch_) : whole;
  ++serial_;
  if (serial_ == 0) ++serial_;  // 0 means "no serial" to WaitFor
  pending_at_vblank_ = at_vblank;
  pending_sent_ = !changed.Empty();
  if (changed.Empty()) {
    ++report_.frames;
    ++report_.frames_unchanged;
    if (!at_vblank) return true;
    xcb_present_notify_msc(c, window_, serial_, 0, 1, 0);
    xcb_flush(c);
    return WaitFor(serial_, nullptr, why);
  }
  if (target.busy && !WaitFor(0, &target, why)) return false;
  CopyRect(frame, target.pixels, pitch_, Union(target.stale, changed));
  target.stale = Rect{};
  shown.stale = screen_known_ ? Union(shown.stale, changed) : whole;
  xcb_rectangle_t area{static_cast<std::int16_t>(changed.x0), static_cast<std::int16_t>(changed.y0),
                       static_cast<std::uint16_t>(changed.x1 - changed.x0),
                       static_cast<std::uint16_t>(changed.y1 - changed.y0)};
  xcb_xfixes_set_region(c, region_, 1, &area);
  // At the next MSC (target 0, divisor 1: the next vertical blank that has
  // not begun), or at once (asynchronous: a synchronised copy would still
  // wait for a vertical blank).
  xcb_present_pixmap(c, window_, target.pixmap, serial_, 0, region_, 0, 0, 0, 0, 0,
                     at_vblank ? XCB_PRESENT_OPTION_NONE : XCB_PRESENT_OPTION_ASYNC, 0, at_vblank ? 1 : 0, 0, 0,
                     nullptr);
  target.busy = true;
  xcb_flush(c);
  // Until it is reported shown the screen holds either frame.
  screen_known_ = false;
  if (!WaitFor(serial_, nullptr, why)) return false;
  screen_known_ = true;
  next_ = 1 - next_;
  ++report_.frames;
  report_.pixels_sent += static_cast<std::uint64_t>(changed.Area());
  return true;
}

std::unique_ptr<XPresenter>& ThePresenter() {
  static std::unique_ptr<XPresenter> presenter;
  return presenter;
}

bool SwitchedOff() {
  const char* off = std::getenv("ACTIONKIT_NO_X_PRESENT");
  return off != nullptr && off[0] != '\0' && std::strcmp(off, "0") != 0;
}

}  // namespace

void StartXPresent(const char* display_name, unsigned long window, PixelLayout layout) {
  StopXPresent();
  if (SwitchedOff()) {
    LogWrite("Frames are paced by the kit's clock (X Present switched off by ACTIONKIT_NO_X_PRESENT)\n");
    return;
  }
  std::string why;
  ThePresenter() = XPresenter::Open(display_name, static_cast<xcb_window_t>(window), layout, &why);
  if (ThePresenter()) {
    LogWrite("Frames are shown at the display's vertical blank through X Present\n");
  } else {
    LogPrintf("Frames are paced by the kit's clock: %s\n", why.c_str());
  }
}

void StopXPresent() { ThePresenter().reset(); }

bool XPresentActive() { return ThePresenter() != nullptr; }

bool ShowThroughXPresent(const Surface& frame, bool at_vblank) {
  std::unique_ptr<XPresenter>& presenter = ThePresenter();
  if (!presenter) return false;
  std::string why;
  if (presenter->Show(frame, at_vblank, &why)) return true;
  LogPrintf("X Present stopped (%s); frames are paced by the kit's clock from now on\n", why.c_str());
  presenter.reset();
  return false;
}

void ForgetXPresentScreen() {
  if (ThePresenter()) ThePresenter()->ForgetScreen();
}

XPresentReport XPresentStatistics() {
  const std::unique_ptr<XPresenter>& presenter = ThePresenter();
  return presenter ? presenter->Report() : XPresentReport{};
}

}  // namespace kit
