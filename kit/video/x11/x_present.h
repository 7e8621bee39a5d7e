// Presentation through the X Present extension, on a connection of the
// kit's own: each frame goes into one of two shared-memory pixmaps and is
// presented at the display's next vertical blank (the server's MSC), so
// frames follow the display's real refresh, whatever its rate, instead of
// a timer. Only the part of a frame that differs from the one on screen is
// sent; a frame that differs in nothing sends nothing and only waits for
// the vertical blank.
//
// Where the server lacks Present, MIT-SHM pixmaps or XFixes, where the
// window's depth stores pixels in another size than the back buffer, or
// when ACTIONKIT_NO_X_PRESENT is set (to anything but "0"), nothing is
// started and the kit keeps SDL's window surface with its own pacing. A
// failure later (the window destroyed, the server gone, no completion
// within a second) stops it for good, with a log line, and the caller
// falls back the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "core/surface.h"

namespace kit {

// Starts presenting into the X window `window` on the server SDL reached as
// `display_name`, for frames in `layout`. Logs which path frames take.
void StartXPresent(const char* display_name, unsigned long window, PixelLayout layout);
void StopXPresent();
bool XPresentActive();

// Shows `frame` in the window: at the next vertical blank when `at_vblank`,
// else at once; returns once the server reports it shown. False when X
// Present is not active or has just failed (and stopped): the caller then
// shows the frame its own way.
bool ShowThroughXPresent(const Surface& frame, bool at_vblank);

// The window was drawn in by other means: the next frame is sent whole.
void ForgetXPresentScreen();

// What the server reported, for tests and benchmarks.
struct XPresentCompletion {
  std::uint64_t msc = 0;     // the vertical blank it was shown at
  std::uint64_t ust_us = 0;  // the server's time of that vertical blank
  bool sent_pixels = false;  // false: nothing had changed, only waited
  bool at_vblank = false;
};
struct XPresentReport {
  bool active = false;
  std::uint64_t frames = 0;          // ShowThroughXPresent calls that succeeded
  std::uint64_t frames_unchanged = 0;  // of which sent nothing
  std::uint64_t pixels_sent = 0;     // the update regions' areas, summed
  std::uint64_t missed_vblanks = 0;  // between consecutive frames at a vertical blank
  std::vector<XPresentCompletion> recent;  // the last completions, oldest first
};
XPresentReport XPresentStatistics();

}  // namespace kit
