// See x_present.h. All calls come from the window's thread under the call
// lock; the connection is the kit's own (not SDL's), so Present's events
// come to us and never through SDL's event loop. The lock is lent to the
// upkeep pass (call_lock.h) while a wait sleeps.
#include "platform/x11/x_present.h"

#include "platform/kit_settings.h"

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
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "os/os.h"

namespace kit {
namespace {

// Longest wait for the server to report a frame shown (or a pixmap idle),
// in refresh periods. A frame that takes longer (the server stopped or
// busy, a window on no output, where Present's clock runs at 1 Hz) is shown
// the kit's own way; Present takes the next frames again once the server
// has answered.
constexpr std::int64_t kReplyLimitPeriods = 4;
constexpr std::size_t kRecentCompletions = 1024;

void CopyRect(const Surface& from, std::uint8_t* to, int to_pitch, const PixelRect& r) {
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

// A reply of xcb's, freed with std::free.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;
template <typename Reply>
ReplyPtr<Reply> Own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// One shared-memory pixmap with its segment, and what it holds.
struct Buffer {
  int shm_id = -1;
  std::uint8_t* pixels = nullptr;
  xcb_shm_seg_t segment = 0;
  xcb_pixmap_t pixmap = 0;
  bool busy = false;    // presented, and the server has not said it is idle
  // Where it may differ from the frame last shown, unless the back buffer
  // is in it (then it is the back buffer, and this is cleared when that is
  // seen).
  ChangedAreas stale;
};

}  // namespace

class XPresenter {
 public:
  // Null, with the reason in `why`, when presenting this way is not possible.
  static std::unique_ptr<XPresenter> Open(const char* display_name, xcb_window_t window, PixelLayout layout,
                                          std::string* why);
  ~XPresenter();

  enum class Outcome {
    kShown,
    kLate,    // not reported shown in time: the caller shows it another way
    kFailed,  // the connection or the window is gone (`why` says which)
  };
  Outcome Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns,
               std::string* why);
  // The window was drawn in by other means; the kit may have dropped its
  // record of the changes since the last frame, so no pixmap is taken to
  // hold the back buffer's pixels anywhere but the one it is in.
  void ForgetScreen() {
    screen_known_ = false;
    for (Buffer& b : buffers_) {
      b.stale.Clear();
      b.stale.Add(PixelRect{0, 0, width_, height_});
    }
  }
  Surface Lend(const Surface& back, const ChangedAreas& unsent);
  // The pixmaps' memory, which the presenter no longer unmaps itself.
  std::vector<std::uint8_t*> TakeMappings() {
    std::vector<std::uint8_t*> mappings;
    for (Buffer& b : buffers_) {
      if (b.pixels != nullptr) mappings.push_back(b.pixels);
      b.pixels = nullptr;
    }
    return mappings;
  }
  std::uint64_t CountLate() { return ++report_.frames_late; }
  XPresentReport Report() const {
    XPresentReport report = report_;
    report.active = true;
    report.resource = region_;
    report.recent.assign(recent_.begin(), recent_.end());
    return report;
  }

 private:
  XPresenter() = default;
  // Open's steps, in order; each false with the reason in `why`.
  // A connection of the presenter's own, with Present, MIT-SHM and XFixes.
  bool Connect(const char* display_name, std::string* why);
  // The extensions' versions and the window's size and depth, in one round
  // trip: shared pixmaps and XFixes regions are there.
  bool QueryServerAndWindow(xcb_window_t window, std::string* why);
  // The window's pixels stored as the frame's are, and the pixmaps' pitch.
  bool MatchFrameLayout(PixelLayout layout, std::string* why);
  bool MakeBuffer(Buffer* buffer, std::string* why);
  // The update region, and Present's completion and idle events on a queue
  // of their own.
  bool ListenForPresentEvents(std::string* why);

  // The buffer whose memory `frame` is (the back buffer lent it), or -1.
  int Holding(const Surface& frame) const {
    for (int i = 0; i < static_cast<int>(buffers_.size()); ++i) {
      if (frame.pixels != nullptr && frame.pixels == buffers_[i].pixels) return i;
    }
    return -1;
  }
  bool Fits(const Surface& frame) const {
    return frame.layout == layout_ && frame.width == width_ && frame.height == height_;
  }
  Surface ViewOf(const Buffer& b) const { return Surface{b.pixels, pitch_, width_, height_, layout_}; }

  // Show's steps.
  // Whether the whole frame is due to be sent again (now: the clock).
  bool WholeFrameDue(std::int64_t now) const;
  // The buffer `frame` goes into (the one it is in, when lent), once the
  // server has let it go (waited for until `deadline_ns`).
  Outcome TakeIdleBuffer(const Surface& frame, std::int64_t deadline_ns, std::string* why);
  // Brings the target buffer up to `frame`, which differs from the frame
  // last shown only in `changed`; `whole`: the screen's content is unknown.
  void FillTarget(const Surface& frame, const ChangedAreas& changed, bool whole);
  // Asks the server to show the target buffer's `send` areas (at the
  // vertical blank after the last frame's when `at_vblank`).
  void PresentTarget(const ChangedAreas& send, bool at_vblank);
  // A frame with nothing changed: no request; the vertical blank the
  // server's last report predicts is waited for here.
  Outcome ShowUnchanged(bool at_vblank, std::int64_t period_ns, std::string* why);
  // Asks for the completion of the next vertical blank and waits for it
  // (no report to predict from yet).
  Outcome AskForVblank(std::int64_t period_ns, std::string* why);
  // Reads Present's events until `done` holds, or `deadline_ns` passes.
  // `nothing_queued`: what `done` waits for cannot have been read yet (its
  // request was just sent), so the socket is first waited on, not read.
  Outcome WaitUntil(const std::function<bool()>& done, std::int64_t deadline_ns, std::string* why,
                    bool nothing_queued = false);
  // Takes what has arrived without waiting.
  void Drain();
  // The next Present event queued, reading the socket when none is.
  xcb_generic_event_t* PollPresentEvent();
  // Whether the server still owes a report: a completion, or a pixmap's
  // idle notice.
  bool Owed() const {
    return awaited_serial_ != 0 || std::any_of(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.busy; });
  }
  void Take(xcb_generic_event_t* event);
  void Record(std::uint64_t msc, std::uint64_t ust_us, bool sent, bool at_vblank, bool predicted);
  // Whether the connection broke or an error came back (among what has
  // been read: this reads nothing, so that whatever a read would put in
  // Present's queue is seen before a wait on the socket).
  bool ConnectionFailed(std::string* why);
  std::uint32_t NextSerial() {
    if (++serial_ == 0) ++serial_;  // 0 means "none awaited"
    return serial_;
  }

  std::unique_ptr<xcb_connection_t, XcbDisconnect> c_;
  xcb_window_t window_ = 0;
  PixelLayout layout_ = PixelLayout::kXrgb8888;
  int width_ = 0, height_ = 0, pitch_ = 0, depth_ = 0;
  std::array<Buffer, 2> buffers_;
  int next_ = 0;  // the buffer the next frame goes into; the other is on screen
  bool screen_known_ = false;
  std::int64_t whole_sent_ns_ = 0;
  xcb_xfixes_region_t region_ = 0;
  xcb_special_event_t* events_ = nullptr;
  std::uint32_t event_id_ = 0;
  std::uint32_t serial_ = 0;
  // The last request whose completion has not come yet (0: none), and what
  // it was.
  std::uint32_t awaited_serial_ = 0;
  bool awaited_at_vblank_ = false;
  bool awaited_sent_ = false;
  // The last completion the server reported: what unchanged frames are
  // timed from (the server's UST is the monotonic clock, in microseconds).
  std::uint64_t anchor_msc_ = 0;
  std::int64_t anchor_ns_ = 0;
  // The vertical blank of the last frame, reported or predicted.
  std::uint64_t frame_msc_ = 0;
  bool frame_at_vblank_ = false;
  std::deque<XPresentCompletion> recent_;
  XPresentReport report_;
};

std::unique_ptr<XPresenter> XPresenter::Open(const char* display_name, xcb_window_t window, PixelLayout layout,
                                             std::string* why) {
  std::unique_ptr<XPresenter> p(new XPresenter());
  if (!p->Connect(display_name, why) || !p->QueryServerAndWindow(window, why) || !p->MatchFrameLayout(layout, why)) {
    return nullptr;
  }
  for (Buffer& b : p->buffers_) {
    if (!p->MakeBuffer(&b, why)) return nullptr;
  }
  if (!p->ListenForPresentEvents(why)) return nullptr;
  return p;
}

bool XPresenter::Connect(const char* display_name, std::string* why) {
  c_.reset(xcb_connect(display_name, nullptr));
  xcb_connection_t* c = c_.get();
  if (xcb_connection_has_error(c)) {
    *why = "no connection of its own to the X server";
    return false;
  }
  for (xcb_extension_t* ext : {&xcb_present_id, &xcb_shm_id, &xcb_xfixes_id}) xcb_prefetch_extension_data(c, ext);
  const std::pair<xcb_extension_t*, const char*> needed[] = {
      {&xcb_present_id, "the X server has no Present extension"},
      {&xcb_shm_id, "the X server has no MIT-SHM extension"},
      {&xcb_xfixes_id, "the X server has no XFixes extension"},
  };
  for (const auto& [ext, missing] : needed) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(c, ext);
    if (reply == nullptr || !reply->present) {
      *why = missing;
      return false;
    }
  }
  return true;
}

bool XPresenter::QueryServerAndWindow(xcb_window_t window, std::string* why) {
  xcb_connection_t* c = c_.get();
  auto present_version = xcb_present_query_version(c, 1, 0);
  auto shm_version = xcb_shm_query_version(c);
  auto xfixes_version = xcb_xfixes_query_version(c, 5, 0);
  auto geometry = xcb_get_geometry(c, window);
  const auto pv = Own(xcb_present_query_version_reply(c, present_version, nullptr));
  const auto sv = Own(xcb_shm_query_version_reply(c, shm_version, nullptr));
  const auto xv = Own(xcb_xfixes_query_version_reply(c, xfixes_version, nullptr));
  const auto gv = Own(xcb_get_geometry_reply(c, geometry, nullptr));
  if (!pv || !sv || !xv || !gv) {
    *why = "the X server did not answer the version and window queries";
    return false;
  }
  if (!sv->shared_pixmaps || sv->pixmap_format != XCB_IMAGE_FORMAT_Z_PIXMAP) {
    *why = "the X server's MIT-SHM has no shared pixmaps";
    return false;
  }
  if (xv->major_version < 2) {
    *why = "the X server's XFixes has no regions";
    return false;
  }
  window_ = window;
  width_ = gv->width;
  height_ = gv->height;
  depth_ = gv->depth;
  return true;
}

bool XPresenter::MatchFrameLayout(PixelLayout layout, std::string* why) {
  const xcb_setup_t* setup = xcb_get_setup(c_.get());
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    *why = "the X server stores pixels most significant byte first";
    return false;
  }
  int bits = 0, pad = 0;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth_) {
      bits = it.data->bits_per_pixel;
      pad = it.data->scanline_pad;
    }
  }
  if (bits != 8 * BytesPerPixel(layout) || pad == 0) {
    *why = "the window's depth stores pixels in another size than the frame";
    return false;
  }
  layout_ = layout;
  const int pad_bytes = pad / 8;
  pitch_ = (width_ * BytesPerPixel(layout) + pad_bytes - 1) / pad_bytes * pad_bytes;
  return true;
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

bool XPresenter::ListenForPresentEvents(std::string* why) {
  xcb_connection_t* c = c_.get();
  region_ = xcb_generate_id(c);
  xcb_xfixes_create_region(c, region_, 0, nullptr);
  event_id_ = xcb_generate_id(c);
  xcb_void_cookie_t select = xcb_present_select_input_checked(
      c, event_id_, window_, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
  events_ = xcb_register_for_special_xge(c, &xcb_present_id, event_id_, nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(c, select)) {
    std::free(error);
    *why = "Present refused to report on the window";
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

bool XPresenter::ConnectionFailed(std::string* why) {
  xcb_connection_t* c = c_.get();
  if (xcb_connection_has_error(c)) {
    *why = "the connection to the X server failed";
    return true;
  }
  // Errors of requests sent unchecked (the window destroyed, say).
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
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

void XPresenter::Record(std::uint64_t msc, std::uint64_t ust_us, bool sent, bool at_vblank, bool predicted) {
  if (at_vblank && frame_at_vblank_ && frame_msc_ != 0 && msc > frame_msc_ + 1) {
    report_.missed_vblanks += msc - frame_msc_ - 1;
  }
  frame_at_vblank_ = at_vblank;
  frame_msc_ = msc;
  recent_.push_back(XPresentCompletion{msc, ust_us, sent, at_vblank, predicted});
  if (recent_.size() > kRecentCompletions) recent_.pop_front();
}

void XPresenter::Take(xcb_generic_event_t* event) {
  const auto* generic = reinterpret_cast<xcb_present_generic_event_t*>(event);
  if (generic->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
    const auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    if (awaited_serial_ != 0 && complete->serial == awaited_serial_) {
      awaited_serial_ = 0;
      anchor_msc_ = complete->msc;
      anchor_ns_ = static_cast<std::int64_t>(complete->ust) * 1000;
      Record(complete->msc, complete->ust, awaited_sent_, awaited_at_vblank_, false);
    }
  } else if (generic->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
    const auto* idle = reinterpret_cast<xcb_present_idle_notify_event_t*>(event);
    for (Buffer& b : buffers_) {
      if (b.pixmap == idle->pixmap) b.busy = false;
    }
  }
  std::free(event);
}

void XPresenter::Drain() {
  while (xcb_generic_event_t* event = PollPresentEvent()) Take(event);
}

xcb_generic_event_t* XPresenter::PollPresentEvent() {
  // xcb reads the socket when nothing is queued for Present.
  xcb_generic_event_t* event = xcb_poll_for_special_event(c_.get(), events_);
  if (event == nullptr) ++report_.empty_reads;
  return event;
}

XPresenter::Outcome XPresenter::WaitUntil(const std::function<bool()>& done, std::int64_t deadline_ns,
                                          std::string* why, bool nothing_queued) {
  xcb_connection_t* c = c_.get();
  while (!done()) {
    // Reads what has arrived when nothing is queued yet; right after a
    // request whose answer is awaited, that answer cannot be queued, and
    // the poll below says whether anything came.
    if (nothing_queued) {
      nothing_queued = false;
    } else if (xcb_generic_event_t* event = PollPresentEvent()) {
      Take(event);
      continue;
    }
    if (ConnectionFailed(why)) return Outcome::kFailed;
    const std::int64_t left = deadline_ns - MonotonicNs();
    if (left <= 0) return Outcome::kLate;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    LendCallLock lend;
    ::poll(&fd, 1, static_cast<int>((left + 999'999) / 1'000'000));
  }
  return Outcome::kShown;
}

XPresenter::Outcome XPresenter::AskForVblank(std::int64_t period_ns, std::string* why) {
  xcb_connection_t* c = c_.get();
  awaited_serial_ = NextSerial();
  awaited_at_vblank_ = true;
  awaited_sent_ = false;
  xcb_present_notify_msc(c, window_, awaited_serial_, 0, 1, 0);
  xcb_flush(c);
  ++report_.requests;
  return WaitUntil([&] { return awaited_serial_ == 0; }, MonotonicNs() + kReplyLimitPeriods * period_ns, why,
                   /*nothing_queued=*/true);
}

XPresenter::Outcome XPresenter::ShowUnchanged(bool at_vblank, std::int64_t period_ns, std::string* why) {
  if (!at_vblank) return Outcome::kShown;
  if (anchor_msc_ == 0) return AskForVblank(period_ns, why);
  const std::int64_t now = MonotonicNs();
  auto at = [&](std::uint64_t msc) {
    return anchor_ns_ + static_cast<std::int64_t>(msc - anchor_msc_) * period_ns;
  };
  std::uint64_t msc = std::max(frame_msc_, anchor_msc_) + 1;
  if (at(msc) <= now) msc = anchor_msc_ + static_cast<std::uint64_t>((now - anchor_ns_) / period_ns) + 1;
  // A report on another clock than ours: ask the server instead.
  if (at(msc) > now + 2 * period_ns) return AskForVblank(period_ns, why);
  {
    LendCallLock lend;
    SleepUntilNs(at(msc));
  }
  Record(msc, static_cast<std::uint64_t>(at(msc) / 1000), /*sent=*/false, /*at_vblank=*/true, /*predicted=*/true);
  return Outcome::kShown;
}

XPresenter::Outcome XPresenter::Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank,
                                     std::int64_t period_ns, std::string* why) {
  if (!Fits(frame)) {
    *why = "the frame no longer fits the window's pixmaps";
    return Outcome::kFailed;
  }
  // Present's events are read in the waits (the server sends a pixmap's
  // idle notice before the completion it comes with), and so are errors:
  // the socket is read here only while the server still holds a pixmap or
  // owes a report. Errors already read are looked at all the same.
  if (Owed()) Drain();
  if (ConnectionFailed(why)) return Outcome::kFailed;
  // The last frame is still not reported shown: nothing more is asked of
  // the server until it is.
  if (awaited_serial_ != 0) return Outcome::kLate;
  const std::int64_t now = MonotonicNs();
  const bool refresh = WholeFrameDue(now);
  if (screen_known_ && !refresh && changed.Empty()) {
    ++report_.frames;
    ++report_.frames_unchanged;
    return ShowUnchanged(at_vblank, period_ns, why);
  }
  const std::int64_t deadline = now + kReplyLimitPeriods * period_ns;
  if (const Outcome idle = TakeIdleBuffer(frame, deadline, why); idle != Outcome::kShown) return idle;
  FillTarget(frame, changed, /*whole=*/!screen_known_);
  // What the server copies from the pixmap into the window: the frame's
  // changes, or the whole frame now and then, for whatever another client
  // drew into the window (the pixmaps hold the frame as the kit knows it,
  // so only the changes were copied for that).
  ChangedAreas send;
  if (screen_known_ && !refresh) {
    send = changed;
  } else {
    send.Add(PixelRect{0, 0, width_, height_});
    whole_sent_ns_ = now;
  }
  PresentTarget(send, at_vblank);
  // Until it is reported shown the screen holds either frame.
  screen_known_ = false;
  const Outcome shown_in_time =
      WaitUntil([&] { return awaited_serial_ == 0; }, deadline, why, /*nothing_queued=*/true);
  if (shown_in_time != Outcome::kShown) return shown_in_time;
  screen_known_ = true;
  ++report_.frames;
  report_.pixels_sent += static_cast<std::uint64_t>(send.Area());
  return Outcome::kShown;
}

bool XPresenter::WholeFrameDue(std::int64_t now) const {
  const std::int64_t every = Settings().whole_frame_every_ns;
  return every > 0 && now - whole_sent_ns_ >= every;
}

XPresenter::Outcome XPresenter::TakeIdleBuffer(const Surface& frame, std::int64_t deadline_ns, std::string* why) {
  // The buffer presented last holds the screen's pixels: once the server
  // has let it go (a copy is done by the time the frame is reported shown)
  // the frame goes there again, and only its own changes are copied. A
  // frame drawn in a buffer is presented from it.
  if (const int holding = Holding(frame); holding >= 0) {
    next_ = holding;
  } else if (!buffers_[1 - next_].busy && buffers_[1 - next_].stale.Empty()) {
    next_ = 1 - next_;
  }
  Buffer& target = buffers_[next_];
  if (!target.busy) return Outcome::kShown;
  return WaitUntil([&] { return !target.busy; }, deadline_ns, why);
}

void XPresenter::FillTarget(const Surface& frame, const ChangedAreas& changed, bool whole) {
  Buffer& target = buffers_[next_];
  Buffer& other = buffers_[1 - next_];
  // What is copied into the pixmap, where it may lag behind the frame.
  ChangedAreas copy;
  if (whole) {
    copy.Add(PixelRect{0, 0, width_, height_});
  } else {
    copy = changed;
  }
  // A frame drawn in the target is there already.
  if (frame.pixels != target.pixels) {
    for (const PixelRect& r : target.stale) CopyRect(frame, target.pixels, pitch_, r);
    for (const PixelRect& r : copy) CopyRect(frame, target.pixels, pitch_, r);
    report_.pixels_copied += static_cast<std::uint64_t>(target.stale.Area() + copy.Area());
  }
  target.stale.Clear();
  if (whole) other.stale.Clear();
  other.stale.Add(copy);
}

void XPresenter::PresentTarget(const ChangedAreas& send, bool at_vblank) {
  xcb_connection_t* c = c_.get();
  Buffer& target = buffers_[next_];
  xcb_rectangle_t areas[ChangedAreas::kMaxRects];
  int n = 0;
  for (const PixelRect& r : send) {
    areas[n++] = xcb_rectangle_t{static_cast<std::int16_t>(r.x0), static_cast<std::int16_t>(r.y0),
                                 static_cast<std::uint16_t>(r.x1 - r.x0), static_cast<std::uint16_t>(r.y1 - r.y0)};
  }
  xcb_xfixes_set_region(c, region_, static_cast<std::uint32_t>(n), areas);
  awaited_serial_ = NextSerial();
  awaited_at_vblank_ = at_vblank;
  awaited_sent_ = true;
  // At the vertical blank after the last frame's (target MSC, divisor 0:
  // one already passed means the next one), or at once (asynchronous: a
  // synchronised copy would still wait for a vertical blank).
  const std::uint64_t target_msc = at_vblank && frame_msc_ != 0 ? frame_msc_ + 1 : 0;
  xcb_present_pixmap(c, window_, target.pixmap, awaited_serial_, 0, region_, 0, 0, 0, 0, 0,
                     at_vblank ? XCB_PRESENT_OPTION_NONE : XCB_PRESENT_OPTION_ASYNC, target_msc,
                     at_vblank && target_msc == 0 ? 1 : 0, 0, 0, nullptr);
  xcb_flush(c);
  ++report_.requests;
  target.busy = true;
  next_ = 1 - next_;
}

Surface XPresenter::Lend(const Surface& back, const ChangedAreas& unsent) {
  if (!Fits(back)) return {};
  const int holding = Holding(back);
  // The pixmap the back buffer is in, left alone by the server: as it is
  // (the usual case, a frame after a frame shown in time: the server let
  // it go as it reported it shown).
  if (holding >= 0 && !buffers_[holding].busy && awaited_serial_ == 0) {
    buffers_[holding].stale.Clear();
    return ViewOf(buffers_[holding]);
  }
  Drain();
  // A frame not reported shown in time: frames go the kit's own way until
  // the server answers, from SDL's window surface, so the back buffer goes
  // there.
  if (awaited_serial_ != 0) return {};
  if (holding >= 0 && !buffers_[holding].busy) {
    buffers_[holding].stale.Clear();
    return ViewOf(buffers_[holding]);
  }
  // Another idle pixmap, brought up to the back buffer: where it lags the
  // frame last shown, and the back buffer's changes since.
  int to = -1;
  for (int i = 0; i < static_cast<int>(buffers_.size()); ++i) {
    if (i == holding || buffers_[i].busy) continue;
    if (to < 0 || buffers_[i].stale.Area() < buffers_[to].stale.Area()) to = i;
  }
  if (to < 0) return {};
  Buffer& b = buffers_[to];
  ChangedAreas lacking = b.stale;
  lacking.Add(unsent);
  for (const PixelRect& r : lacking) CopyRect(back, b.pixels, pitch_, r);
  report_.pixels_copied += static_cast<std::uint64_t>(lacking.Area());
  b.stale.Clear();
  // The pixmap the back buffer leaves holds it as it is now.
  if (holding >= 0) buffers_[holding].stale.Clear();
  return ViewOf(b);
}

namespace {

bool SwitchedOff() { return !Settings().x_present; }

// The path presenting now, for XPresentStatistics: the started platform has
// one window, so one path at most presents. Set and cleared under the call
// lock, as the path is started and stopped.
const XPresentPath* presenting = nullptr;

}  // namespace

XPresentPath::XPresentPath() = default;

XPresentPath::~XPresentPath() {
  Stop();
  for (std::uint8_t* pixels : retired_) shmdt(pixels);
}

void XPresentPath::Start(const char* display_name, unsigned long window, PixelLayout layout) {
  Stop();
  if (SwitchedOff()) {
    LogWrite("Frames are paced by the kit's clock (X Present switched off in the kit's settings)\n");
    return;
  }
  std::string why;
  presenter_ = XPresenter::Open(display_name, static_cast<xcb_window_t>(window), layout, &why);
  if (presenter_) {
    presenting = this;
    LogWrite("Frames are shown at the display's vertical blank through X Present\n");
  } else {
    LogPrintf("Frames are paced by the kit's clock: %s\n", why.c_str());
  }
}

void XPresentPath::Stop() {
  if (presenter_) {
    for (std::uint8_t* pixels : presenter_->TakeMappings()) retired_.push_back(pixels);
  }
  presenter_.reset();
  if (presenting == this) presenting = nullptr;
}

bool XPresentPath::Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns) {
  if (!presenter_) return false;
  std::string why;
  switch (presenter_->Show(frame, changed, at_vblank, period_ns, &why)) {
    case XPresenter::Outcome::kShown:
      return true;
    case XPresenter::Outcome::kLate:
      // Logged the first time only: a window on no output is late every second.
      if (presenter_->CountLate() == 1) {
        LogWrite("X Present did not report a frame shown in time; such frames are shown without it\n");
      }
      return false;
    case XPresenter::Outcome::kFailed:
      break;
  }
  LogPrintf("X Present stopped (%s); frames are paced by the kit's clock from now on\n", why.c_str());
  Stop();
  return false;
}

void XPresentPath::ForgetScreen() {
  if (presenter_) presenter_->ForgetScreen();
}

Surface XPresentPath::LendBuffer(const Surface& back, const ChangedAreas& unsent) {
  return presenter_ ? presenter_->Lend(back, unsent) : Surface{};
}

XPresentReport XPresentPath::Report() const { return presenter_ ? presenter_->Report() : XPresentReport{}; }

XPresentReport XPresentStatistics() { return presenting != nullptr ? presenting->Report() : XPresentReport{}; }

}  // namespace kit
