// Start-up checks and steps of the window module; see window_checks.h.
#include "platform/window_checks.h"

#include <actionkit.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/kit_settings.h"
#include "platform/window_system.h"

namespace kit {

bool DriverAcceptable(const char* driver, bool explicitly_requested) {
  if (driver == nullptr) return false;
  const bool invisible = (WindowSystemEntryFor(driver).flags & kShowsNothing) != 0;
  return !invisible || explicitly_requested;
}

bool LayoutForFormat(Uint32 sdl_format, PixelLayout* layout, bool converted) {
  switch (sdl_format) {
    case SDL_PIXELFORMAT_RGB888:    // X8R8G8B8, which SDL counts as 24 bits
    case SDL_PIXELFORMAT_ARGB8888:  // same positions; the alpha byte is unused
      *layout = PixelLayout::kXrgb8888;
      return true;
    case SDL_PIXELFORMAT_RGB565:
      *layout = PixelLayout::kRgb565;
      return true;
    case SDL_PIXELFORMAT_BGR888:  // a web page's canvas: drawn as X8R8G8B8, converted when shown
      if (!converted) return false;
      *layout = PixelLayout::kXrgb8888;
      return true;
    default:
      return false;
  }
}

std::string DepthText(int bytes_per_pixel, int colour_bits) {
  if (bytes_per_pixel <= 0) {
    return colour_bits > 0 ? std::to_string(colour_bits) + " bits per pixel" : "unknown depth";
  }
  const int bits = bytes_per_pixel * 8;
  std::string text = std::to_string(bits) + " bits per pixel";
  if (colour_bits > 0 && colour_bits < bits) text += " (" + std::to_string(colour_bits) + "-bit colour)";
  return text;
}

bool DesktopModeUsable(int width, int height, int bytes_per_pixel, int start_bytes_per_pixel, bool scaled_to_fit) {
  if (!scaled_to_fit && (width < kScreenWidth || height < kScreenHeight)) return false;
  if (bytes_per_pixel == 3) return false;
  if (bytes_per_pixel == 1 && start_bytes_per_pixel != 1) return false;
  return true;
}

namespace {

// Letters, digits, '.' and (unless `dash` is false) '-' stay; every other
// byte becomes '_' and two hex digits ('_' included), so different texts
// never give one name.
std::string Escape(std::string_view text, bool dash = true) {
  std::string out;
  for (const char c : text) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || (dash && c == '-');
    if (plain) {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%02x", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An X display name, "[protocol/][host]:number[.screen]", read the way the
// X library reads it. Empty when it is not one.
std::string XDisplayKey(std::string_view name) {
  std::string_view protocol;
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    protocol = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  const auto colon = name.rfind(':');
  if (colon == std::string_view::npos) return {};
  const std::string host = Lower(name.substr(0, colon));
  std::string_view rest = name.substr(colon + 1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9) return {};
  const std::string number = std::to_string(std::stoul(std::string(rest.substr(0, digits))));
  rest = rest.substr(digits);
  if (!rest.empty()) {  // ".screen": which screen of the display does not matter
    if (rest[0] != '.' || rest.size() == 1) return {};
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return {};
    }
  }
  const std::string proto = Lower(protocol);
  const bool tcp = proto == "tcp" || proto == "inet" || proto == "inet6";
  if (!tcp && (host.empty() || host == "unix")) return "x11-local-" + number;
  // Over TCP: the names of this machine's loopback address are one host. A
  // named host stays itself, even this machine's own name: the server may
  // listen there and not locally, or the reverse.
  const bool loopback = host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
  return "x11-host-" + Escape(loopback ? "localhost" : host) + "-" + number;
}

// A file name stays within the file system's limit: a key longer than
// `most` keeps its start and gains `mark` and a hash of the whole.
std::string Bounded(std::string key, std::size_t most = 160, char mark = '-') {
  if (key.size() <= most) return key;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char hex[24];
  std::snprintf(hex, sizeof hex, "%c%016llx", mark, static_cast<unsigned long long>(hash));
  return key.substr(0, most) + hex;
}

}  // namespace

std::string DisplayKey(const char* x_display, const char* wayland_display, const char* runtime_dir) {
  if (x_display != nullptr && x_display[0] != '\0') {
    const std::string key = XDisplayKey(x_display);
    return Bounded(key.empty() ? "x11-name-" + Escape(x_display) : key);
  }
  // Without a name the Wayland library tries "wayland-0"; a relative name is
  // a socket in the runtime folder.
  std::string socket = wayland_display != nullptr && wayland_display[0] != '\0' ? wayland_display : "wayland-0";
  if (socket[0] != '/' && runtime_dir != nullptr && runtime_dir[0] != '\0') socket = std::string(runtime_dir) + "/" + socket;
  return Bounded("wayland-" + Escape(socket));
}

std::vector<std::string> InstanceLockFolders() {
  const std::string& folder = Settings().instance_lock_folder;
  if (!folder.empty()) return {folder};
  return InstanceLockFolders(std::getenv("XDG_RUNTIME_DIR"), "/tmp");
}

std::string InstanceLockKey() {
  // The program's name without '-' (a long one bounded with '_'), so the
  // key's first '-' ends it; the whole key bounded too: a 64-byte name
  // written three characters a byte beside a long display key would pass
  // the file system's 255 bytes, and the lock would then not be taken.
  const std::string program = Bounded(Escape(Settings().program_name, false), 80, '_');
  return Bounded(program + "-" +
                     DisplayKey(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")),
                 200);
}

std::string InstanceLockPath() {
  const std::vector<std::string> folders = InstanceLockFolders();
  return folders.empty() ? std::string() : folders.front() + "/" + InstanceLockFileName(InstanceLockKey());
}

}  // namespace kit
