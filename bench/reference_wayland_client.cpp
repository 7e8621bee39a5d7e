// Bare Wayland clients: the floors for the game's CPU on a compositor, the
// cheapest clients doing what the game does at each refresh. A 640x480
// xdg-shell window from one wl_shm buffer, driven by frame callbacks only:
//
//   reference_wayland_client [--seconds N]
//       commits at each frame callback, asking for the next one, with
//       nothing attached or damaged
//   reference_wayland_client --region WxH [--seconds N]
//       attaches its buffer again at each frame callback and damages a WxH
//       region of it, drawing nothing
//
// Prints "interval_list d1,d2,..." (the times between the callbacks'
// arrivals on this process's monotonic clock, in microseconds).
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_surface* surface = nullptr;
  wl_buffer* buffer = nullptr;
  bool configured = false;
  bool frame_done = false;
  int region_w = 0, region_h = 0;
  std::vector<std::int64_t> arrivals;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* c = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    c->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    c->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    c->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{OnGlobal, OnGlobalRemove};

void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase{OnPing};

void OnSurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurface{OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void*, xdg_toplevel*) { std::_Exit(0); }
// Bound at version 1: the later events never come.
const xdg_toplevel_listener kToplevel{OnToplevelConfigure, OnToplevelClose, nullptr, nullptr};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  wl_callback_destroy(callback);
  auto* c = static_cast<Client*>(data);
  c->arrivals.push_back(NowUs());
  c->frame_done = true;
}
const wl_callback_listener kFrame{OnFrameDone};

// Asks for the next frame callback and commits: with the region damaged
// when there is one, else nothing attached.
void Commit(Client& c, bool whole) {
  if (whole || c.region_w > 0) {
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    if (whole) {
      wl_surface_damage_buffer(c.surface, 0, 0, kWidth, kHeight);
    } else {
      wl_surface_damage_buffer(c.surface, 0, 0, c.region_w, c.region_h);
    }
  }
  wl_callback_add_listener(wl_surface_frame(c.surface), &kFrame, &c);
  wl_surface_commit(c.surface);
}

}  // namespace

int main(int argc, char** argv) {
  // Ended by the bench once it has measured it: an ordinary end.
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  Client c;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--region") == 0 && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &c.region_w, &c.region_h);
  }
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no Wayland compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &c);
  wl_display_roundtrip(display);
  if (c.compositor == nullptr || c.shm == nullptr || c.wm_base == nullptr) {
    std::fprintf(stderr, "the compositor lacks wl_compositor 4, wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(c.wm_base, &kWmBase, &c);

  const int pitch = kWidth * 4;
  const std::size_t size = static_cast<std::size_t>(pitch) * kHeight;
  const int fd = memfd_create("reference-wayland-client", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::fprintf(stderr, "no shared memory\n");
    return 1;
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    std::fprintf(stderr, "the shared memory cannot be mapped\n");
    return 1;
  }
  auto* row = static_cast<std::uint32_t*>(pixels);
  for (std::size_t i = 0; i < size / 4; ++i) row[i] = 0xFF336699u;
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<std::int32_t>(size));
  c.buffer = wl_shm_pool_create_buffer(pool, 0, kWidth, kHeight, pitch, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);

  c.surface = wl_compositor_create_surface(c.compositor);
  xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
  xdg_surface_add_listener(shell_surface, &kXdgSurface, &c);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, &c);
  xdg_toplevel_set_title(toplevel, "reference_wayland_client");
  wl_surface_commit(c.surface);
  while (!c.configured) {
    if (wl_display_dispatch(display) < 0) {
      std::fprintf(stderr, "the connection failed\n");
      return 1;
    }
  }
  Commit(c, /*whole=*/true);
  const std::int64_t end = NowUs() + static_cast<std::int64_t>(seconds * 1e6);
  while (NowUs() < end) {
    if (wl_display_dispatch(display) < 0) {
      std::fprintf(stderr, "the connection failed\n");
      return 1;
    }
    if (c.frame_done) {
      c.frame_done = false;
      Commit(c, /*whole=*/false);
    }
  }
  std::printf("interval_list ");
  for (std::size_t i = 1; i < c.arrivals.size(); ++i) {
    std::printf("%s%lld", i > 1 ? "," : "", static_cast<long long>(c.arrivals[i] - c.arrivals[i - 1]));
  }
  std::printf("\n");
  wl_display_disconnect(display);
  return 0;
}
