// The decorations' description of decorations.h, from the hints SDL reads
// and what its libdecor loaded into the process.
#include "platform/wayland/decorations.h"

#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace kit {
namespace {

// The file name of the libdecor plugin loaded in the process (libdecor
// loads each plugin it finds when it starts, and keeps the one it uses);
// empty when there is none.
std::string LoadedLibdecorPlugin() {
  std::string plugin;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const char* path = info->dlpi_name;
        if (path == nullptr || std::strstr(path, "/libdecor/plugins") == nullptr) return 0;
        const char* slash = std::strrchr(path, '/');
        *static_cast<std::string*>(data) = slash != nullptr ? slash + 1 : path;
        return 1;
      },
      &plugin);
  return plugin;
}

// Whether SDL found libdecor itself (SDL loads it when it starts, if it is
// installed).
bool LibdecorLoaded() {
  void* handle = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace

std::string DescribeDecorations(bool server_offer) {
  const std::string plugin = LoadedLibdecorPlugin();
  if (!plugin.empty()) return "drawn by libdecor's plugin " + plugin;
  const bool prefer_libdecor = SDL_GetHintBoolean(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, SDL_FALSE) == SDL_TRUE;
  if (server_offer && !prefer_libdecor) return "server-side (the compositor draws them)";
  if (LibdecorLoaded()) {
    return "none: libdecor found no plugin to draw them (the package libdecor-0-plugin-1-cairo or "
           "libdecor-0-plugin-1-gtk is missing)";
  }
  return "none: the compositor draws none, and libdecor (libdecor-0-0 with a plugin) is not installed";
}

}  // namespace kit
