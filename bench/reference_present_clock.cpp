// The X server's own vertical-blank clock, as a bare client sees it: a
// window of its own and nothing but Present notifications, one per
// vertical blank (each asked for at the next MSC once the last has come).
// The reference for the kit's frame intervals in the same run, and, as
// floors for the game's CPU, the cheapest clients that do what the game
// does at each vertical blank:
//
//   reference_present_clock [--seconds N]            the clock
//   reference_present_clock --region WxH [--seconds N]
//       a 640x480 window that presents a WxH region of an unchanging
//       pixmap at every vertical blank, drawing nothing
//   reference_present_clock --waker [--seconds N]
//       no X at all: wakes 60 times a second and does nothing
//
// Prints "interval_list d1,d2,..." (the times between the notifications'
// arrivals, or the wake-ups, on this process's monotonic clock, in
// microseconds) and "server_missed K" (the vertical blanks that passed
// without one).
#include <xcb/present.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <time.h>
#include <vector>

namespace {

std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void PrintIntervals(const std::vector<std::int64_t>& arrivals) {
  // The first arrival only starts the clock.
  std::printf("interval_list ");
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    std::printf("%s%lld", i > 1 ? "," : "", static_cast<long long>(arrivals[i] - arrivals[i - 1]));
  }
  std::printf("\n");
}

int Waker(double seconds) {
  std::vector<std::int64_t> arrivals;
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const std::int64_t end = NowUs() + static_cast<std::int64_t>(seconds * 1e6);
  while (NowUs() < end) {
    next.tv_nsec += 16'666'667;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
    arrivals.push_back(NowUs());
  }
  PrintIntervals(arrivals);
  std::printf("server_missed 0\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Ended by the bench once it has measured it: an ordinary end.
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  double seconds = 10;
  int region_w = 0, region_h = 0;
  bool waker = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--region") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &region_w, &region_h);
    else if (std::strcmp(argv[i], "--waker") == 0) waker = true;
  }
  if (waker) return Waker(seconds);
  const bool presenting = region_w > 0 && region_h > 0;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X server\n");
    return 1;
  }
  xcb_present_query_version_reply_t* version =
      xcb_present_query_version_reply(c, xcb_present_query_version(c, 1, 0), nullptr);
  if (version == nullptr) {
    std::fprintf(stderr, "the X server has no Present extension\n");
    return 1;
  }
  std::free(version);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint16_t side_w = presenting ? 640 : 64, side_h = presenting ? 480 : 64;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, side_w, side_h, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  xcb_pixmap_t pixmap = 0;
  xcb_xfixes_region_t region = 0;
  if (presenting) {
    xcb_xfixes_query_version_reply_t* xv = xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr);
    if (xv == nullptr) {
      std::fprintf(stderr, "the X server has no XFixes extension\n");
      return 1;
    }
    std::free(xv);
    pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, window, side_w, side_h);
    region = xcb_generate_id(c);
    const xcb_rectangle_t area{0, 0, static_cast<std::uint16_t>(region_w), static_cast<std::uint16_t>(region_h)};
    xcb_xfixes_create_region(c, region, 1, &area);
  }
  const std::uint32_t eid = xcb_generate_id(c);
  xcb_present_select_input(c, eid, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_special_event_t* events = xcb_register_for_special_xge(c, &xcb_present_id, eid, nullptr);

  std::vector<std::int64_t> arrivals;
  std::uint64_t last_msc = 0;
  long missed = 0;
  const std::int64_t end = NowUs() + static_cast<std::int64_t>(seconds * 1e6);
  for (std::uint32_t serial = 1; NowUs() < end; ++serial) {
    if (presenting) {
      xcb_present_pixmap(c, window, pixmap, serial, 0, region, 0, 0, 0, 0, 0, XCB_PRESENT_OPTION_NONE, 0, 1, 0, 0,
                         nullptr);
    } else {
      xcb_present_notify_msc(c, window, serial, 0, 1, 0);
    }
    xcb_flush(c);
    xcb_generic_event_t* event = xcb_wait_for_special_event(c, events);
    if (event == nullptr) {
      std::fprintf(stderr, "the connection failed\n");
      return 1;
    }
    const auto* complete = reinterpret_cast<xcb_present_complete_notify_event_t*>(event);
    arrivals.push_back(NowUs());
    if (last_msc != 0 && complete->msc > last_msc + 1) missed += static_cast<long>(complete->msc - last_msc - 1);
    last_msc = complete->msc;
    std::free(event);
  }
  PrintIntervals(arrivals);
  std::printf("server_missed %ld\n", missed);
  xcb_unregister_for_special_event(c, events);
  xcb_disconnect(c);
  return 0;
}
