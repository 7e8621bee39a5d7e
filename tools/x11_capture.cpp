// Saves what the game's window shows on the X server named by DISPLAY as
// PNG files: the client area of the top-level window titled "ActionDemo",
// read back with XGetImage. Used by tools/headless_demo.sh.
//
//   x11_capture OUT.png                          one picture
//   x11_capture --every MS --count N PREFIX      N pictures MS apart, named
//                                                PREFIX0000.png, PREFIX0001.png...
//
// Ends with 1 when there is no display or no such window (in sequence mode:
// when the first picture cannot be taken; a window gone later ends the
// sequence early with 0, as when the game quits during the recording).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kTitle = "ActionDemo";

Window FindWindowTitled(Display* display, const char* title) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Components of a TrueColor pixel scaled to 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
}

// Captures the window's client area; false when it is gone.
bool Capture(Display* display, const std::string& path) {
  const Window window = FindWindowTitled(display, kTitle);
  if (window == 0) return false;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  // Read from the root: what is on the screen there, clipped to the screen.
  const int w = std::min(attributes.width, DisplayWidth(display, DefaultScreen(display)) - x);
  const int h = std::min(attributes.height, DisplayHeight(display, DefaultScreen(display)) - y);
  if (x < 0 || y < 0 || w <= 0 || h <= 0) return false;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const Visual* visual = DefaultVisual(display, DefaultScreen(display));
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(w) * h * 3);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const unsigned long pixel = XGetPixel(image, col, row);
      rgb.push_back(Channel(pixel, visual->red_mask));
      rgb.push_back(Channel(pixel, visual->green_mask));
      rgb.push_back(Channel(pixel, visual->blue_mask));
    }
  }
  XDestroyImage(image);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "x11_capture: cannot write %s: %s\n", path.c_str(), png.message);
    return false;
  }
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: x11_capture OUT.png\n       x11_capture --every MS --count N PREFIX\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int every_ms = 0, count = 1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--every" && i + 1 < argc) {
      every_ms = std::atoi(argv[++i]);
    } else if (arg == "--count" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else if (out.empty() && !arg.empty() && arg[0] != '-') {
      out = arg;
    } else {
      return Usage();
    }
  }
  if (out.empty() || count < 1 || every_ms < 0) return Usage();

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_capture: cannot open the display\n");
    return 1;
  }
  int result = 0;
  if (every_ms == 0 && count == 1) {
    if (!Capture(display, out)) {
      std::fprintf(stderr, "x11_capture: no window titled %s\n", kTitle);
      result = 1;
    }
  } else {
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%04d.png", i);
      if (!Capture(display, out + name)) {
        if (i == 0) {
          std::fprintf(stderr, "x11_capture: no window titled %s\n", kTitle);
          result = 1;
        }
        break;
      }
      next += std::chrono::milliseconds(every_ms);
      std::this_thread::sleep_until(next);
    }
  }
  XCloseDisplay(display);
  return result;
}
