/*
 * Wraps one Xlib connection for tests and runs a background thread that floods a server with
 * input. Windows are found by walking the window tree and comparing titles, and the ids found are
 * passed to the calls that inspect, focus, move or close them. Most calls that change something
 * end in XSync, so the server has handled the request by the time they return; another client's
 * reaction to it may still be to come. The flood opens a connection of its own inside its thread
 * and shares only atomic counters and a stop flag with the test.
 */
#include "tests/support/x11_helpers.h"
#include "tools/x11_window_title.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <time.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

namespace {

// Tests look at windows that may vanish between two requests (a window the
// game is destroying); Xlib's default handler would end the test process.
extern "C" int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// An unreachable server throws nothing: display_ is null and ok() is false. The other methods hand
// display_ to Xlib unchecked, so test ok() first.
XConnection::XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  // Xlib keeps one error handler for the whole process, so this also covers other connections and
  // stays in place after this one closes. Failed requests then show only in return values.
  XSetErrorHandler(IgnoreXError);
}

XConnection::~XConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

namespace {

// The direct children of the root, bottom of the stack first, as XQueryTree lists them. The list
// is copied so that Xlib's array can be freed here. A failed query gives an empty list.
std::vector<Window> TopLevels(Display* display) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, root, &root, &parent, &children, &count) != 0) {
    result.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return result;
}

}  // namespace

// Looks at the root's direct children only, so a window that a manager has put inside a frame is
// not counted here, though FindWindowTitled can find it.
int XConnection::CountWindowsTitled(const std::string& title, bool mapped_only) {
  int count = 0;
  for (Window w : TopLevels(display_)) {
    XWindowAttributes attributes{};
    // A window destroyed since the tree was read fails here and is skipped.
    if (XGetWindowAttributes(display_, w, &attributes) == 0) continue;
    // IsViewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped parent is left out too.
    if (mapped_only && attributes.map_state != IsViewable) continue;
    if (X11WindowTitle(display_, w) == title) ++count;
  }
  return count;
}

// Searches by depth: all top-level windows first, then each one's children and grandchildren. A
// direct match therefore wins over one inside a frame, and among several at the top the lowest in
// the stack is returned.
std::optional<Window> XConnection::FindWindowTitled(const std::string& title, bool mapped_only) {
  auto titled = [&](Window w) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, w, &attributes) == 0) return false;
    if (mapped_only && attributes.map_state != IsViewable) return false;
    return X11WindowTitle(display_, w) == title;
  };
  const std::vector<Window> top = TopLevels(display_);
  for (Window w : top) {
    if (titled(w)) return w;
  }
  // Under a window manager the window sits in the manager's frame, a
  // top-level window's child (or grandchild).
  for (Window frame : top) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, frame, &root, &parent, &children, &count) == 0) continue;
    // Copied because the query for grandchildren below reuses `children` and `count`.
    std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (std::size_t i = 0; i < below.size(); ++i) {
      if (titled(below[i])) return below[i];
      if (XQueryTree(display_, below[i], &root, &parent, &children, &count) == 0) continue;
      for (unsigned int j = 0; j < count; ++j) {
        if (titled(children[j])) {
          const Window found = children[j];
          // The early return must free the array itself, after the id has been read out of it.
          XFree(children);
          return found;
        }
      }
      if (children != nullptr) XFree(children);
    }
  }
  return std::nullopt;
}

XConnection::Geometry XConnection::GetGeometry(Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, window, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  // The attributes give a position relative to the parent, which may be a manager's frame, so the
  // window's own (0, 0) is translated to root coordinates instead.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return Geometry{x, y, attributes.width, attributes.height};
}

std::string XConnection::GetClassName(Window window) { return GetClassHint(window).second; }

// Xlib allocates both names and the caller owns them, so they are copied before being freed. Both
// strings are empty when the property cannot be read.
std::pair<std::string, std::string> XConnection::GetClassHint(Window window) {
  XClassHint hint{};
  std::pair<std::string, std::string> result;
  if (XGetClassHint(display_, window, &hint) != 0) {
    if (hint.res_name != nullptr) result.first = hint.res_name;
    if (hint.res_class != nullptr) result.second = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  return result;
}

std::vector<unsigned long> XConnection::GetCardinals(Window window, const char* property) {
  std::vector<unsigned long> values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 1,048,576 items (4 MiB) are read.
  if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1 << 20, False, XA_CARDINAL,
                         &type, &format, &count, &left, &data) == Success &&
      data != nullptr) {
    // Xlib hands 32-bit items as longs.
    if (type == XA_CARDINAL && format == 32) {
      // The step between items is the size of a long, 8 bytes on 64-bit Linux, although each
      // carries 32 bits; reading them as 32-bit integers would put padding between the values.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

void XConnection::GetSizeHints(Window window, int* min_w, int* min_h, int* max_w, int* max_h) {
  XSizeHints hints{};
  long supplied = 0;
  *min_w = *min_h = *max_w = *max_h = 0;
  if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0) return;
  // The server's flags tell which fields were set; a size without its flag keeps the 0 stored
  // above.
  if ((hints.flags & PMinSize) != 0) {
    *min_w = hints.min_width;
    *min_h = hints.min_height;
  }
  if ((hints.flags & PMaxSize) != 0) {
    *max_w = hints.max_width;
    *max_h = hints.max_height;
  }
}

// Both sizes come from Xlib's record made when the connection opened, so no request is sent and a
// later RandR resize does not show by itself.
int XConnection::ScreenWidth() { return DisplayWidth(display_, DefaultScreen(display_)); }
int XConnection::ScreenHeight() { return DisplayHeight(display_, DefaultScreen(display_)); }

// The server refuses focus to a window that is not viewable, and the error handler swallows that
// error; check FocusedWindow() to know the outcome.
void XConnection::Focus(Window window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
}

Window XConnection::FocusedWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

// The window belongs to this connection and goes away when it closes. Without a window manager it
// is viewable on return, as taking the focus requires.
Window XConnection::MakeOtherWindow() {
  Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 100, 100, 0, 0, 0);
  XStoreName(display_, w, "OtherWindow");
  XMapWindow(display_, w);
  XSync(display_, False);
  return w;
}

void XConnection::SendDelete(Window window) { SendProtocol(window, "WM_DELETE_WINDOW"); }

void XConnection::SendProtocol(Window window, const char* protocol) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, protocol, False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

void XConnection::Destroy(Window window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

bool XConnection::SetScreenMode(int width, int height, int refresh_hz) {
  const Window root = DefaultRootWindow(display_);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
  if (resources == nullptr || resources->noutput < 1 || resources->ncrtc < 1) return false;
  // Blanking that makes the clock a whole number of kHz.
  XRRModeInfo mode{};
  const std::string name = std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(refresh_hz);
  // RandR only reads the name, and `name` outlives the XRRCreateMode call that copies it into the
  // request.
  mode.name = const_cast<char*>(name.c_str());
  mode.nameLength = static_cast<unsigned int>(name.size());
  mode.width = static_cast<unsigned int>(width);
  mode.height = static_cast<unsigned int>(height);
  mode.hSyncStart = mode.width + 16;
  mode.hSyncEnd = mode.width + 96;
  mode.hTotal = mode.width + 200;
  mode.vSyncStart = mode.height + 3;
  mode.vSyncEnd = mode.height + 7;
  mode.vTotal = mode.height + 25;
  // Pixels per frame, blanking included, times frames per second: 800x600 at 60 Hz gives 1000 *
  // 625 * 60 = 37,500,000 Hz.
  mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * static_cast<unsigned long>(refresh_hz);
  const RRMode id = XRRCreateMode(display_, root, &mode);
  const RROutput output = resources->outputs[0];
  // A CRTC accepts a mode only if its output lists it, so this must come before XRRSetCrtcConfig.
  XRRAddOutputMode(display_, output, id);
  RROutput outputs[] = {output};
  const Status status =
      XRRSetCrtcConfig(display_, resources, resources->crtcs[0], CurrentTime, 0, 0, id, RR_Rotate_0, outputs, 1);
  XRRFreeScreenResources(resources);
  if (status != RRSetConfigSuccess) return false;
  // Resized after the CRTC has changed, because RandR refuses a screen too small for an active
  // CRTC, as when going to a smaller mode. The physical size in millimetres is passed on
  // unchanged.
  XRRSetScreenSize(display_, root, width, height, DisplayWidthMM(display_, 0), DisplayHeightMM(display_, 0));
  XSync(display_, False);
  return true;
}

bool XConnection::SwitchToMode(int width, int height) {
  const Window root = DefaultRootWindow(display_);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
  if (resources == nullptr) return false;
  RRMode id = 0;
  // There is no early exit, so of several modes with this size, differing in refresh rate for
  // instance, the last one listed is used.
  for (int i = 0; i < resources->nmode; ++i) {
    if (static_cast<int>(resources->modes[i].width) == width && static_cast<int>(resources->modes[i].height) == height) {
      id = resources->modes[i].id;
    }
  }
  // The CRTC's present outputs are read so that they can be kept with the new mode. With no
  // matching mode `crtc` stays null, the status stays failed and the result is false.
  XRRCrtcInfo* crtc = id != 0 && resources->ncrtc > 0 ? XRRGetCrtcInfo(display_, resources, resources->crtcs[0]) : nullptr;
  Status status = RRSetConfigFailed;
  if (crtc != nullptr && crtc->noutput > 0) {
    status = XRRSetCrtcConfig(display_, resources, resources->crtcs[0], CurrentTime, 0, 0, id, RR_Rotate_0,
                              crtc->outputs, crtc->noutput);
  }
  if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
  XRRFreeScreenResources(resources);
  if (status != RRSetConfigSuccess) return false;
  XRRSetScreenSize(display_, root, width, height, DisplayWidthMM(display_, 0), DisplayHeightMM(display_, 0));
  XSync(display_, False);
  return true;
}

void XConnection::Reparent(Window window, Window parent) {
  XReparentWindow(display_, window, parent, 0, 0);
  XSync(display_, False);
}

// Under a window manager the request may be redirected to the manager, so the new size need not be
// in force on return.
void XConnection::Resize(Window window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(display_, False);
}

void XConnection::MoveAsPlayer(Window window, int x, int y) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_MOVERESIZE_WINDOW", False);
  event.xclient.format = 32;
  // The client area's own corner (static gravity), x and y given, from the user.
  constexpr long kXGiven = 1L << 8, kYGiven = 1L << 9, kFromUser = 2L << 12;
  // The gravity fills the low byte and the flags lie above it: 10 + 256 + 512 + 8192 = 0x230A.
  event.xclient.data.l[0] = StaticGravity | kXGiven | kYGiven | kFromUser;
  event.xclient.data.l[1] = x;
  event.xclient.data.l[2] = y;
  // Sent to the root with the substructure masks, which is how it reaches the window manager.
  // XSync does not wait for the manager to act, so callers have to poll for the new position.
  XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSync(display_, False);
}

std::uint32_t XConnection::PixelAt(int x, int y) {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
  // No real pixel can equal this value, since a colour fills only the low 24 bits.
  if (image == nullptr) return 0xFFFFFFFFu;
  const unsigned long pixel = XGetPixel(image, 0, 0);
  Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
  auto channel = [&](unsigned long mask) -> std::uint32_t {
    // Without this the loop below would never find a set bit and would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long max = mask >> shift;
    // Scales to 0..255, rounding to nearest: a 5-bit channel holding 16 gives (16 * 255 + 15) / 31
    // = 132.
    return static_cast<std::uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
  };
  const std::uint32_t rgb =
      (channel(visual->red_mask) << 16) | (channel(visual->green_mask) << 8) | channel(visual->blue_mask);
  XDestroyImage(image);
  return rgb;
}

std::vector<std::uint32_t> XConnection::Capture(int x, int y, int width, int height) {
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      // Unlike PixelAt, the bits are taken as they stand, without scaling by the visual's masks.
      pixels[static_cast<std::size_t>(row) * width + column] = XGetPixel(image, column, row) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return pixels;
}

// The key stays down until KeyUp is called with the same name. Only the key itself is pressed,
// with no modifier, so "A" acts like "a".
void XConnection::KeyDown(const char* keysym_name) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XSync(display_, False);
}

void XConnection::KeyUp(const char* keysym_name) {
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

void XConnection::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  XSync(display_, False);
}

void XConnection::Sync() { XSync(display_, False); }

// The thread starts in the body, when all members, the counters and stop flag included, are
// already initialised.
InputFlood::InputFlood(Options options) : options_(std::move(options)) { thread_ = std::thread([this] { Run(); }); }

// The loop sleeps at most about 10 ms at a time, so the join is short.
InputFlood::~InputFlood() {
  stop_ = true;
  thread_.join();
}

void InputFlood::Run() {
  XConnection x(options_.display);
  // Without a server the thread just ends and the counters stay 0.
  if (!x.ok()) return;
  Display* display = x.get();
  std::vector<KeyCode> keys;
  for (const std::string& name : options_.keys) keys.push_back(XKeysymToKeycode(display, XStringToKeysym(name.c_str())));
  Window other = 0;
  if (options_.focus_window != 0 && options_.focus_hz > 0) other = x.MakeOtherWindow();
  // All on one grid of absolute times, so a slow pass does not lower the rates.
  auto period_ns = [](int hz) { return hz > 0 ? 1'000'000'000LL / hz : 0; };
  const long long motion_ns = period_ns(options_.motion_hz);
  const long long key_ns = keys.empty() ? 0 : period_ns(options_.key_hz);
  // Away and back at once: the window has the focus nearly all the time.
  const long long focus_ns = other != 0 ? period_ns(options_.focus_hz / 2) : 0;
  auto now_ns = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
  };
  long long next_motion = now_ns(), next_key = next_motion, next_focus = next_motion;
  std::size_t key_index = 0;
  while (!stop_) {
    const long long now = now_ns();
    // The x offset alternates between 0 and 1, so each event really moves the pointer. Adding the
    // period to the due time, not to `now`, lets a late thread catch up: 5 ms behind at 1000 Hz,
    // it runs about five passes without sleeping.
    if (motion_ns > 0 && now >= next_motion) {
      XTestFakeMotionEvent(display, DefaultScreen(display), options_.x + static_cast<int>(motions_ % 2), options_.y,
                           CurrentTime);
      ++motions_;
      next_motion += motion_ns;
    }
    if (key_ns > 0 && now >= next_key) {
      // Takes the keys in turn; key_ns is 0 when the list is empty, so the modulo never divides by
      // zero.
      const KeyCode code = keys[key_index++ % keys.size()];
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      ++key_presses_;
      next_key += key_ns;
    }
    // One pass makes two moves, hence the halved rate: a focus_hz of 100 gives 50 passes a second,
    // 20,000,000 ns apart. A focus_hz of 1 halves to 0 and moves nothing.
    if (focus_ns > 0 && now >= next_focus) {
      XSetInputFocus(display, other, RevertToParent, CurrentTime);
      XSetInputFocus(display, options_.focus_window, RevertToParent, CurrentTime);
      focus_moves_ += 2;
      next_focus += focus_ns;
    }
    // Xlib buffers requests; without the flush they could sit unsent during the sleep.
    XFlush(display);
    long long wake = now + 10'000'000;
    for (const auto& [period, next] : {std::pair{motion_ns, next_motion}, {key_ns, next_key}, {focus_ns, next_focus}}) {
      // A stream that is off has period 0 and a due time that never advances; counting it would
      // keep `wake` in the past and make the loop spin.
      if (period > 0 && next < wake) wake = next;
    }
    const timespec deadline{static_cast<time_t>(wake / 1'000'000'000LL), static_cast<long>(wake % 1'000'000'000LL)};
    // An absolute deadline already past returns at once. Waking early does no harm, as each pass
    // checks the due times again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  }
  // Waits until the server has handled all that was sent, before `x` closes the connection.
  XSync(display, False);
}

}  // namespace testing_support
