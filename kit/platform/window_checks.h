// Start-up decisions and steps of the window module that need no display,
// kept apart so they can be tested on their own.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "core/surface.h"
#include "os/os.h"

namespace kit {

// SDL falls back to its invisible drivers when there is no display; the kit
// only accepts them (those whose window system shows nothing) when
// SDL_VIDEODRIVER asked for them by name.
bool DriverAcceptable(const char* driver, bool explicitly_requested);

// The window surface's SDL pixel format as one of the kit's layouts.
// `converted`: also a surface with the components the other way round
// (X8B8G8R8), drawn as X8R8G8B8 and converted as it is shown.
bool LayoutForFormat(Uint32 sdl_format, PixelLayout* layout, bool converted = false);

// Whether a desktop mode the display changed to can still be drawn on. Its
// size counts only when the window is not `scaled_to_fit`.
bool DesktopModeUsable(int width, int height, int bytes_per_pixel, int start_bytes_per_pixel,
                       bool scaled_to_fit = false);

// A desktop's depth as the log names it: the bits a pixel takes in memory,
// and the bits of colour when fewer are used ("32 bits per pixel (24-bit
// colour)" for X8R8G8B8, "24 bits per pixel" only for 3-byte pixels, which
// are refused). `bytes_per_pixel` 0: SDL names no format; `colour_bits`
// alone is known.
std::string DepthText(int bytes_per_pixel, int colour_bits);

// --- the second-copy lock ---------------------------------------------------
//
// One copy of a program per display and user. The lock is an flock on a
// file named after the program and the display, in one fixed folder of the
// user's own, <tmp_root>/ActionDemo-<uid>, whatever the environment says;
// the runtime folder ($XDG_RUNTIME_DIR) is only used when that one cannot
// be. (On Windows a mutex: os/os.h.)

// What the lock is keyed on, safe as part of a file name. X (DISPLAY set):
// the host and display number, the screen ignored, every local spelling
// (":0", ":0.0", "unix:0", "host/unix:0") the same; a host name that is not
// local stays itself. Wayland (no DISPLAY): the compositor's socket,
// relative names taken in `runtime_dir`.
std::string DisplayKey(const char* x_display, const char* wayland_display, const char* runtime_dir);

// The lock itself (InstanceLock) and the folders that may hold it are in
// os/os.h.

// The folders and key for this process's environment (DISPLAY,
// WAYLAND_DISPLAY, XDG_RUNTIME_DIR, /tmp), or the folder the settings name
// (kit_settings.h). The key starts with the program's name: programs of
// other names never meet on it.
std::vector<std::string> InstanceLockFolders();
std::string InstanceLockKey();
// Where the lock file goes when the first folder can hold it (for tests).
std::string InstanceLockPath();

}  // namespace kit
