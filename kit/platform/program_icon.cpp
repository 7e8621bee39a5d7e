// The window's icon from the program's own: on Linux a program carries its
// icon as PNG bytes linked in by its build (actionkit_program_icon in
// cmake/platforms/linux.cmake, the counterpart of a Windows program's icon
// resource), and the window is given it through SDL, which puts it in the
// window's _NET_WM_ICON on X11 (SDL 2.26 has no way to give a Wayland
// window an icon: there the desktop finds it by the window's app id in the
// program's menu entry). A program without one keeps the system's default.
#include "core/app_log.h"
#include "pictures/picture_decode.h"
#include "pictures/picture_stream.h"
#include "platform/kit_internal.h"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// Weak: a program that links no icon leaves them null.
extern "C" {
extern const unsigned char actionkit_program_icon_png[] __attribute__((weak));
extern const unsigned long actionkit_program_icon_png_size __attribute__((weak));
}
#endif

namespace kit {

void GiveWindowTheProgramIcon(SDL_Window* window) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  if (window == nullptr || actionkit_program_icon_png == nullptr || &actionkit_program_icon_png_size == nullptr) return;
  MemoryStream stream(actionkit_program_icon_png, actionkit_program_icon_png_size);
  DecodedPicture icon;
  std::string why;
  if (!DecodePng(stream, &icon, &why)) {
    LogPrintf("The program's icon could not be read (%s); the window keeps the system's default\n", why.c_str());
    return;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.rgba.get(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) return;
  SDL_SetWindowIcon(window, surface);  // SDL copies the pixels
  SDL_FreeSurface(surface);
#else
  // Windows: SDL gives the window class the program's icon resource; a web
  // page has the page's icon.
  (void)window;
#endif
}

}  // namespace kit
