// Start-up checks of the window module; see window_checks.h.
#include "platform/window_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kit {

bool DriverAcceptable(const char* driver, bool explicitly_requested) {
  if (driver == nullptr) return false;
  const bool invisible = SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
                         SDL_strcasecmp(driver, "evdev") == 0;
  return !invisible || explicitly_requested;
}

bool LayoutForFormat(Uint32 sdl_format, PixelLayout* layout) {
  switch (sdl_format) {
    case SDL_PIXELFORMAT_RGB888:    // X8R8G8B8, which SDL counts as 24 bits
    case SDL_PIXELFORMAT_ARGB8888:  // same positions; the alpha byte is unused
      *layout = PixelLayout::kXrgb8888;
      return true;
    case SDL_PIXELFORMAT_RGB565:
      *layout = PixelLayout::kRgb565;
      return true;
    default:
      return false;
  }
}

bool DesktopModeUsable(int width, int height, int bytes_per_pixel, int start_bytes_per_pixel) {
  if (width < 640 || height < 480) return false;
  if (bytes_per_pixel == 3) return false;
  if (bytes_per_pixel == 1 && start_bytes_per_pixel != 1) return false;
  return true;
}

namespace {

// A folder we may keep the lock in: a real directory (not a link), owned by
// us, writable by nobody else.
bool PrivateDirectory(const std::string& dir) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string DisplayTag(const char* display) {
  std::string tag;
  for (const char* p = display != nullptr ? display : ""; *p != '\0'; ++p) {
    const char c = *p;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    tag += plain ? c : '_';
  }
  return tag;
}

}  // namespace

std::string InstanceLockPathFor(const char* runtime_dir, const char* display, const std::string& tmp_root) {
  std::string dir;
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && PrivateDirectory(runtime_dir)) {
    dir = runtime_dir;
  } else {
    dir = tmp_root + "/ActionDemo-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);  // fails harmlessly when it exists; checked next
    if (!PrivateDirectory(dir)) return {};
  }
  return dir + "/ActionDemo" + DisplayTag(display) + ".lock";
}

std::string InstanceLockPath() {
  return InstanceLockPathFor(std::getenv("XDG_RUNTIME_DIR"), std::getenv("DISPLAY"), "/tmp");
}

}  // namespace kit
