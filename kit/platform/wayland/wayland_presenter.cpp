// See wayland_presenter.h. All calls come from the window's thread under
// the call lock. The kit's proxies (its wl_shm, its buffers, its frame
// callbacks) live on an event queue of its own: SDL reading the connection
// only files their events there, and they are dispatched here and nowhere
// else. The lock is lent to the upkeep pass (call_lock.h) while a wait
// sleeps.
#include "platform/wayland/wayland_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "draw/draw.h"
#include "os/os.h"
#include "platform/kit_settings.h"
#include <actionkit.h>

namespace kit {
namespace {

// Longest wait for the compositor to answer the kit's first requests (its
// globals, a sync).
constexpr std::int64_t kStartAnswerNs = 2'000'000'000;
// Longest wait for a frame callback after a commit, in refresh periods. A
// frame whose callback takes longer is counted late; the frames after it
// keep the kit's own prediction of the refresh until callbacks come again.
// A compositor sends none for as long as it does not draw the window
// (minimised, on another workspace), which is no fault: the kit keeps its
// buffers meanwhile.
constexpr std::int64_t kCallbackLimitPeriods = 4;
// A compositor that releases no buffer for this long when one is needed
// has stopped answering: frames go through SDL's window surface from then
// on.
constexpr std::int64_t kSilenceLimitNs = 1'000'000'000;
constexpr int kBuffers = 3;

// One wl_shm buffer over its part of the shared memory, and what it holds.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint8_t* pixels = nullptr;
  bool busy = false;   // committed, and the compositor has not released it
  ChangedAreas stale;  // where it may differ from the frame committed last
};

}  // namespace

class WaylandPresenter {
 public:
  // Null, with the reason in `why`, when presenting this way is not possible.
  static std::unique_ptr<WaylandPresenter> Open(wl_display* display, wl_surface* surface, PixelLayout layout,
                                                std::string* why);
  ~WaylandPresenter();

  // False when the compositor stopped answering or the connection failed
  // (`why` says which): the caller shows the frame another way.
  bool Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns,
            std::string* why);
  // SDL's surface was drawn in (through SDL's window surface): the
  // subsurface is taken off it, so that what SDL shows is seen, and the
  // next frame is sent whole.
  void ForgetScreen();
  void SendWholeNext() { screen_known_ = false; }
  // A frame committed whose callback did not come in time (said once a run).
  void CountLate() {
    if (++report_.frames_late == 1) {
      LogWrite("The compositor sent no frame callback in time; frames keep the kit's own clock until it does\n");
    }
  }
  WaylandPresentReport Report() const {
    WaylandPresentReport report = report_;
    report.active = true;
    return report;
  }

 private:
  WaylandPresenter() = default;
  // Reads and dispatches the kit's queue until `done` holds or `deadline_ns`
  // passes; false only when the connection failed.
  bool WaitUntil(const std::function<bool()>& done, std::int64_t deadline_ns, std::string* why);
  // Dispatches what has arrived for the kit's queue without waiting.
  bool Drain(std::string* why) {
    return WaitUntil([] { return false; }, 0, why);
  }
  // Whether the connection failed (`why` says how).
  bool Failed(std::string* why);
  // False, with `why` set: the connection failed.
  bool Broken(std::string* why) {
    if (!Failed(why)) *why = "the connection to the compositor failed";
    return false;
  }
  // A frame with nothing changed: nothing is committed; the refresh the
  // last frame callback predicts is waited for.
  void WaitForPredictedRefresh(std::int64_t period_ns);
  ShmBuffer* FreeBuffer();

  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static void OnFormat(void* data, wl_shm*, std::uint32_t format);
  static void OnRelease(void* data, wl_buffer* buffer);
  static void OnFrameDone(void* data, wl_callback* callback, std::uint32_t time_ms);
  static void OnSyncDone(void* data, wl_callback* callback, std::uint32_t);

  static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};
  static constexpr wl_shm_listener kShmListener{OnFormat};
  static constexpr wl_buffer_listener kBufferListener{OnRelease};
  static constexpr wl_callback_listener kFrameListener{OnFrameDone};
  static constexpr wl_callback_listener kSyncListener{OnSyncDone};

  wl_display* display_ = nullptr;  // SDL's
  wl_event_queue* queue_ = nullptr;
  wl_display* display_wrapper_ = nullptr;  // SDL's display, its new objects on the kit's queue
  wl_surface* window_surface_ = nullptr;   // SDL's surface, as the kit's queue sees it
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_subcompositor* subcompositor_ = nullptr;
  bool rgb565_offered_ = false;
  // Where the frames go: a subsurface of the kit's own over the whole of
  // SDL's surface, or SDL's surface itself where there are no subsurfaces.
  // On SDL's own surface every commit would carry the whole-window damage
  // SDL 2.26 adds at each of its frame callbacks, and the compositor would
  // repaint the whole window every frame.
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  std::uint32_t surface_version_ = 0;
  // Under the subsurface: SDL's surface gets the first frame once, from a
  // buffer of its own, so that the window is mapped (and takes the
  // pointer) as SDL expects.
  ShmBuffer base_;
  bool base_shown_ = false;
  bool sub_mapped_ = false;  // the subsurface has a buffer: it hides SDL's surface
  PixelLayout layout_ = PixelLayout::kXrgb8888;
  int width_ = 0, height_ = 0, pitch_ = 0;
  void* memory_ = nullptr;
  std::size_t memory_size_ = 0;
  std::array<ShmBuffer, kBuffers> buffers_;
  bool screen_known_ = false;
  // The frame callback asked for with the last commit that asked for one,
  // and when that commit was made.
  wl_callback* callback_ = nullptr;
  std::int64_t callback_asked_ns_ = 0;
  // A frame's callback did not come in time, and none has come since:
  // frames keep the kit's own clock.
  bool callbacks_late_ = false;
  // When the last frame callback came: what unchanged frames are timed from.
  std::int64_t anchor_ns_ = 0;
  // The refresh of the last frame, reported or predicted.
  std::int64_t frame_ns_ = 0;
  // The sync asked for while starting, until it is answered.
  wl_callback* sync_ = nullptr;
  WaylandPresentReport report_;
};

void WaylandPresenter::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                std::uint32_t version) {
  auto* p = static_cast<WaylandPresenter*>(data);
  if (p->shm_ == nullptr && std::strcmp(interface, wl_shm_interface.name) == 0) {
    p->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    wl_shm_add_listener(p->shm_, &kShmListener, p);
  } else if (p->compositor_ == nullptr && std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Version 4 for wl_surface.damage_buffer where the compositor has it.
    p->compositor_ = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, std::min<std::uint32_t>(version, 4)));
  } else if (p->subcompositor_ == nullptr && std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    p->subcompositor_ = static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  }
}

void WaylandPresenter::OnFormat(void* data, wl_shm*, std::uint32_t format) {
  if (format == WL_SHM_FORMAT_RGB565) static_cast<WaylandPresenter*>(data)->rgb565_offered_ = true;
}

void WaylandPresenter::OnRelease(void* data, wl_buffer* buffer) {
  for (ShmBuffer& b : static_cast<WaylandPresenter*>(data)->buffers_) {
    if (b.buffer == buffer) b.busy = false;
  }
}

void WaylandPresenter::OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  auto* p = static_cast<WaylandPresenter*>(data);
  wl_callback_destroy(callback);
  if (p->callback_ == callback) p->callback_ = nullptr;
  p->anchor_ns_ = MonotonicNs();
  p->callbacks_late_ = false;
}

void WaylandPresenter::OnSyncDone(void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  static_cast<WaylandPresenter*>(data)->sync_ = nullptr;
}

std::unique_ptr<WaylandPresenter> WaylandPresenter::Open(wl_display* display, wl_surface* surface, PixelLayout layout,
                                                         std::string* why) {
  std::unique_ptr<WaylandPresenter> p(new WaylandPresenter());
  p->display_ = display;
  p->layout_ = layout;
  p->width_ = kScreenWidth;
  p->height_ = kScreenHeight;
  p->pitch_ = kScreenWidth * BytesPerPixel(layout);
  p->queue_ = wl_display_create_queue(display);
  p->display_wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  p->window_surface_ = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
  if (p->queue_ == nullptr || p->display_wrapper_ == nullptr || p->window_surface_ == nullptr) {
    *why = "no event queue of its own could be made";
    return nullptr;
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(p->display_wrapper_), p->queue_);
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(p->window_surface_), p->queue_);
  p->registry_ = wl_display_get_registry(p->display_wrapper_);
  wl_registry_add_listener(p->registry_, &kRegistryListener, p.get());
  // Two syncs: the first answers with the globals, the second with what the
  // wl_shm bound on the first offers.
  for (int round = 0; round < 2; ++round) {
    p->sync_ = wl_display_sync(p->display_wrapper_);
    wl_callback_add_listener(p->sync_, &kSyncListener, p.get());
    if (!p->WaitUntil([&] { return p->sync_ == nullptr; }, MonotonicNs() + kStartAnswerNs, why)) return nullptr;
    if (p->sync_ != nullptr) {
      *why = "the compositor did not answer within 2 s";
      return nullptr;
    }
  }
  if (p->shm_ == nullptr) {
    *why = "the compositor offers no wl_shm";
    return nullptr;
  }
  std::uint32_t format = WL_SHM_FORMAT_XRGB8888;  // offered by every compositor
  if (layout == PixelLayout::kRgb565) {
    if (!p->rgb565_offered_) {
      *why = "the compositor takes no RGB565 buffers";
      return nullptr;
    }
    format = WL_SHM_FORMAT_RGB565;
  }
  const bool sub = p->compositor_ != nullptr && p->subcompositor_ != nullptr;
  const std::size_t size = static_cast<std::size_t>(p->pitch_) * p->height_;
  p->memory_size_ = size * (kBuffers + (sub ? 1 : 0));
  const int fd = memfd_create("actionkit-frames", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(p->memory_size_)) != 0) {
    if (fd >= 0) close(fd);
    *why = "no shared memory could be made for its buffers";
    return nullptr;
  }
  void* memory = mmap(nullptr, p->memory_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    *why = "the shared memory for its buffers could not be mapped";
    return nullptr;
  }
  p->memory_ = memory;
  // The pool's descriptor is duplicated as the request is made: ours goes
  // at once, and the pool once the buffers are cut from it.
  wl_shm_pool* pool = wl_shm_create_pool(p->shm_, fd, static_cast<std::int32_t>(p->memory_size_));
  close(fd);
  for (int i = 0; i < kBuffers; ++i) {
    ShmBuffer& b = p->buffers_[i];
    b.pixels = static_cast<std::uint8_t*>(memory) + size * i;
    b.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(size * i), p->width_, p->height_,
                                         p->pitch_, format);
    wl_buffer_add_listener(b.buffer, &kBufferListener, p.get());
  }
  if (sub) {
    p->base_.pixels = static_cast<std::uint8_t*>(memory) + size * kBuffers;
    p->base_.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(size * kBuffers), p->width_,
                                                p->height_, p->pitch_, format);
  }
  wl_shm_pool_destroy(pool);
  if (sub) {
    // Made from proxies on the kit's queue: its events come there too.
    p->surface_ = wl_compositor_create_surface(p->compositor_);
    p->surface_version_ = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(p->compositor_));
    p->subsurface_ = wl_subcompositor_get_subsurface(p->subcompositor_, p->surface_, surface);
    // Its own commits show at once, not with SDL's surface's.
    wl_subsurface_set_desync(p->subsurface_);
    // The pointer goes through it to SDL's surface, which SDL knows.
    wl_region* nothing = wl_compositor_create_region(p->compositor_);
    wl_surface_set_input_region(p->surface_, nothing);
    wl_region_destroy(nothing);
    wl_region* all = wl_compositor_create_region(p->compositor_);
    wl_region_add(all, 0, 0, p->width_, p->height_);
    wl_surface_set_opaque_region(p->surface_, all);
    wl_region_destroy(all);
  } else {
    p->surface_ = p->window_surface_;
    p->surface_version_ = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface));
  }
  wl_display_flush(display);
  if (p->Failed(why)) return nullptr;
  return p;
}

// Nothing here waits for the compositor (it may be why the kit is shutting
// down); the buffers' memory stays the compositor's until it lets go.
WaylandPresenter::~WaylandPresenter() {
  if (sync_ != nullptr) wl_callback_destroy(sync_);
  if (callback_ != nullptr) wl_callback_destroy(callback_);
  // The subsurface goes first: what shows then is SDL's own surface.
  if (subsurface_ != nullptr) wl_subsurface_destroy(subsurface_);
  if (surface_ != nullptr && surface_ != window_surface_) wl_surface_destroy(surface_);
  for (ShmBuffer& b : buffers_) {
    if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
  }
  if (base_.buffer != nullptr) wl_buffer_destroy(base_.buffer);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (subcompositor_ != nullptr) wl_subcompositor_destroy(subcompositor_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (window_surface_ != nullptr) wl_proxy_wrapper_destroy(window_surface_);
  if (display_wrapper_ != nullptr) wl_proxy_wrapper_destroy(display_wrapper_);
  if (queue_ != nullptr) wl_event_queue_destroy(queue_);
  if (display_ != nullptr) wl_display_flush(display_);
  if (memory_ != nullptr) munmap(memory_, memory_size_);
}

void WaylandPresenter::ForgetScreen() {
  screen_known_ = false;
  if (subsurface_ == nullptr || !sub_mapped_) return;
  wl_surface_attach(surface_, nullptr, 0, 0);
  wl_surface_commit(surface_);
  wl_display_flush(display_);
  sub_mapped_ = false;
}

bool WaylandPresenter::Failed(std::string* why) {
  const int error = wl_display_get_error(display_);
  if (error == 0) return false;
  *why = std::string("the connection to the compositor failed (") + std::strerror(error) + ")";
  return true;
}

bool WaylandPresenter::WaitUntil(const std::function<bool()>& done, std::int64_t deadline_ns, std::string* why) {
  for (;;) {
    // What SDL's reads or an earlier read filed in the kit's queue first.
    while (wl_display_prepare_read_queue(display_, queue_) != 0) {
      if (wl_display_dispatch_queue_pending(display_, queue_) < 0) return Broken(why);
    }
    if (done()) {
      wl_display_cancel_read(display_);
      return true;
    }
    // A full socket (EAGAIN) keeps the requests for the next flush.
    wl_display_flush(display_);
    const std::int64_t left = deadline_ns - MonotonicNs();
    pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
    int ready = 0;
    {
      // Read or cancelled before the lock is taken back: another thread
      // reading the connection waits for this one to do either.
      LendCallLock lend;
      ready = left > 0 ? ::poll(&fd, 1, static_cast<int>((left + 999'999) / 1'000'000)) : ::poll(&fd, 1, 0);
      if (ready > 0) {
        if (wl_display_read_events(display_) < 0) return Broken(why);
      } else {
        wl_display_cancel_read(display_);
      }
    }
    if (wl_display_dispatch_queue_pending(display_, queue_) < 0 || Failed(why)) return Broken(why);
    if (done() || MonotonicNs() >= deadline_ns) return true;
  }
}

void WaylandPresenter::WaitForPredictedRefresh(std::int64_t period_ns) {
  const std::int64_t now = MonotonicNs();
  std::int64_t next;
  if (anchor_ns_ == 0) {
    next = std::max(frame_ns_ + period_ns, now);  // no callback yet: the kit's own grid
  } else {
    next = std::max(frame_ns_, anchor_ns_) + period_ns;
    if (next <= now) next = anchor_ns_ + ((now - anchor_ns_) / period_ns + 1) * period_ns;
  }
  if (next > now + 2 * period_ns) next = now + period_ns;
  {
    LendCallLock lend;
    SleepUntilNs(next);
  }
  frame_ns_ = next;
}

ShmBuffer* WaylandPresenter::FreeBuffer() {
  // Of the released ones, the one with least to catch up with.
  ShmBuffer* best = nullptr;
  for (ShmBuffer& b : buffers_) {
    if (!b.busy && (best == nullptr || b.stale.Area() < best->stale.Area())) best = &b;
  }
  return best;
}

bool WaylandPresenter::Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank,
                            std::int64_t period_ns, std::string* why) {
  if (frame.layout != layout_ || frame.width != width_ || frame.height != height_) {
    *why = "the frame no longer fits its buffers";
    return false;
  }
  if (!Drain(why)) return false;
  const std::int64_t now = MonotonicNs();
  if (screen_known_ && changed.Empty()) {
    ++report_.frames;
    ++report_.frames_unchanged;
    if (at_vblank) WaitForPredictedRefresh(period_ns);
    return true;
  }
  ShmBuffer* target = FreeBuffer();
  if (target == nullptr) {
    if (!WaitUntil([&] { return FreeBuffer() != nullptr; }, now + kSilenceLimitNs, why)) return false;
    target = FreeBuffer();
    if (target == nullptr) {
      *why = "the compositor released no buffer for 1 s";
      return false;
    }
  }
  const PixelRect whole{0, 0, width_, height_};
  ChangedAreas send;
  if (screen_known_) {
    send = changed;
  } else {
    send.Add(whole);
  }
  const Surface into{target->pixels, pitch_, width_, height_, layout_};
  for (const PixelRect& r : target->stale) CopyArea(frame, into, r);
  for (const PixelRect& r : send) CopyArea(frame, into, r);
  target->stale.Clear();
  for (ShmBuffer& b : buffers_) {
    if (&b != target) b.stale.Add(send);
  }
  wl_surface_attach(surface_, target->buffer, 0, 0);
  if (!screen_known_ && surface_version_ >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
    // One buffer pixel per logical pixel, whatever the output's scale.
    wl_surface_set_buffer_scale(surface_, 1);
  }
  for (const PixelRect& r : send) {
    if (surface_version_ >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      wl_surface_damage_buffer(surface_, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    } else {
      wl_surface_damage(surface_, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);  // buffer scale 1: the same
    }
  }
  if (callback_ == nullptr) {
    callback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(callback_, &kFrameListener, this);
    callback_asked_ns_ = now;
  }
  wl_surface_commit(surface_);
  if (subsurface_ != nullptr && base_shown_ && !sub_mapped_) {
    // Taken off after SDL's surface showed a frame (ForgetScreen): weston
    // draws the subsurface again only once its parent is committed too.
    wl_surface_commit(window_surface_);
  }
  sub_mapped_ = true;
  if (subsurface_ != nullptr && !base_shown_) {
    // SDL's surface, once: mapped with the first frame under the subsurface.
    CopyArea(frame, Surface{base_.pixels, pitch_, width_, height_, layout_}, whole);
    wl_surface_attach(window_surface_, base_.buffer, 0, 0);
    wl_surface_damage(window_surface_, 0, 0, width_, height_);
    wl_surface_commit(window_surface_);
    base_shown_ = true;
  }
  wl_display_flush(display_);
  target->busy = true;
  screen_known_ = true;
  ++report_.commits;
  report_.pixels_sent += static_cast<std::uint64_t>(send.Area());
  if (at_vblank) {
    if (callbacks_late_) {
      // Not another wait of several periods for each frame while the
      // compositor does not draw the window.
      WaitForPredictedRefresh(period_ns);
      CountLate();
    } else {
      if (!WaitUntil([&] { return callback_ == nullptr; }, now + kCallbackLimitPeriods * period_ns, why)) {
        return false;
      }
      if (callback_ != nullptr) {
        callbacks_late_ = true;
        CountLate();
        frame_ns_ = std::max(frame_ns_ + period_ns, MonotonicNs());
      } else {
        frame_ns_ = anchor_ns_;
      }
    }
  }
  ++report_.frames;
  return true;
}

namespace {

bool SwitchedOff() { return !Settings().wayland_present; }

}  // namespace

WaylandPresentPath::WaylandPresentPath() = default;
WaylandPresentPath::~WaylandPresentPath() = default;

void WaylandPresentPath::Start(wl_display* display, wl_surface* surface, PixelLayout layout) {
  Stop();
  if (SwitchedOff()) {
    LogWrite("Frames go through SDL's window surface (the kit's Wayland buffers switched off in its settings)\n");
    return;
  }
  std::string why;
  presenter_ = WaylandPresenter::Open(display, surface, layout, &why);
  if (presenter_) {
    LogWrite("Frames are shown from the kit's own Wayland buffers, paced by the compositor's frame callbacks\n");
  } else {
    LogPrintf("Frames go through SDL's window surface: %s\n", why.c_str());
  }
}

void WaylandPresentPath::Stop() { presenter_.reset(); }

bool WaylandPresentPath::Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank,
                              std::int64_t period_ns) {
  if (!presenter_) return false;
  std::string why;
  if (presenter_->Show(frame, changed, at_vblank, period_ns, &why)) return true;
  LogPrintf("The kit's Wayland buffers stopped (%s); frames go through SDL's window surface from now on\n",
            why.c_str());
  presenter_.reset();
  return false;
}

bool WaylandPresentPath::ShowWhole(const Surface& frame) {
  if (!presenter_) return false;
  presenter_->SendWholeNext();
  return Show(frame, ChangedAreas{}, /*at_vblank=*/false, 0);
}

void WaylandPresentPath::ForgetScreen() {
  if (presenter_) presenter_->ForgetScreen();
}

WaylandPresentReport WaylandPresentPath::Report() const {
  return presenter_ ? presenter_->Report() : WaylandPresentReport{};
}

}  // namespace kit
