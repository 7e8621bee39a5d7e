// Start-up decisions of the window module that need no display, kept apart
// so they can be tested on their own.
#pragma once

#include <SDL.h>

#include <string>

#include "platform/surface.h"

namespace kit {

// SDL falls back to its invisible drivers when there is no display; the kit
// only accepts them when SDL_VIDEODRIVER asked for them by name.
bool DriverAcceptable(const char* driver, bool explicitly_requested);

// The window surface's SDL pixel format as one of the kit's layouts.
bool LayoutForFormat(Uint32 sdl_format, PixelLayout* layout);

// Whether a desktop mode the display changed to can still be drawn on.
bool DesktopModeUsable(int width, int height, int bytes_per_pixel, int start_bytes_per_pixel);

// The second-copy lock file: one per user and X display, in a folder only
// that user can write (the runtime directory, or a private folder under
// /tmp that is checked to be ours). Empty when no such folder can be had.
std::string InstanceLockPath();
// The same, with the inputs given (for tests).
std::string InstanceLockPathFor(const char* runtime_dir, const char* display, const std::string& tmp_root);

}  // namespace kit
