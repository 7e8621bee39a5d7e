// Calls between the files of the window layer (start_up, message_pump,
// back_buffer, frame_pacing, process_guard). Its state is the Kit's
// (kit_state.h, with the run's RunState) and the Lifecycle's
// (platform_state.h).
#pragma once

#include <SDL.h>

#include "core/surface.h"

namespace kit {

// --- process_guard.cpp ---------------------------------------------------------

// What every way into the kit does first, before it opens anything: the
// standard descriptors and the end signals (os/os.h).
void PrepareProcess();

// --- back_buffer.cpp -----------------------------------------------------------

SDL_Surface* WindowSurface();
// The window surface when we can draw into it directly, or null.
SDL_Surface* UsableWindowSurface();
// Moves the back buffer into the window's surface or a buffer of our own.
void PlaceBackBuffer(bool window_allowed = true);
// Shows the whole back buffer in the window.
void ShowBackBuffer();
// Destroys the window, keeping the back buffer's content in a buffer of ours.
void DestroyWindow();
// Allocates the back buffer in `layout`, black.
bool MakeBackBuffer(PixelLayout layout);

// --- message_pump.cpp ----------------------------------------------------------

bool WindowActive();
// Destroys the window; the pump says -1 from now on.
void CloseWindow();

// --- frame_pacing.cpp ----------------------------------------------------------

// Reads the refresh rate of the display the window is on.
void ReadRefreshRate(int reported_hz = 0);

}  // namespace kit
