// The X server's own vertical-blank clock, as a bare client sees it: a
// window of its own and nothing but Present notifications, one per
// vertical blank (each asked for at the next MSC once the last has come).
// The reference for the kit's frame intervals in the same run.
//
//   reference_present_clock [--seconds N]
//
// Prints "interval_list d1,d2,..." (the times between the notifications'
// arrivals on this process's monotonic clock, in microseconds) and
// "server_missed K" (the vertical blanks that passed without one).
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[++i]);
  }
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
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  const std::uint32_t eid = xcb_generate_id(c);
  xcb_present_select_input(c, eid, window, XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
  xcb_special_event_t* events = xcb_register_for_special_xge(c, &xcb_present_id, eid, nullptr);

  std::vector<std::int64_t> arrivals;
  std::uint64_t last_msc = 0;
  long missed = 0;
  const std::int64_t end = NowUs() + static_cast<std::int64_t>(seconds * 1e6);
  for (std::uint32_t serial = 1; NowUs() < end; ++serial) {
    xcb_present_notify_msc(c, window, serial, 0, 1, 0);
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
  // The first arrival only starts the clock.
  std::printf("interval_list ");
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    std::printf("%s%lld", i > 1 ? "," : "", static_cast<long long>(arrivals[i] - arrivals[i - 1]));
  }
  std::printf("\nserver_missed %ld\n", missed);
  xcb_unregister_for_special_event(c, events);
  xcb_disconnect(c);
  return 0;
}
