// Presentation through the X Present extension, on a connection of the
// kit's own: each frame goes into one of two shared-memory pixmaps and is
// presented at the display's next vertical blank (the server's MSC), so
// frames follow the display's real refresh, whatever its rate, instead of
// a timer. The back buffer is lent the pixmap the server has let go, so a
// frame is drawn where it is presented from and nothing is copied; where
// none is idle the back buffer stays in SDL's window surface and the
// frame's changes are copied into a pixmap. Only the areas of a frame that
// its drawing changed are sent (draw/draw_list.h says which; no pixel is
// compared); a frame that
// changed nothing asks nothing of the server and waits for the vertical
// blank its last report predicts. The whole frame is sent again every few
// seconds (KitSettings::whole_frame_every_ns, 5 s), so that what another
// client drew into the window does not stay.
//
// Where the server lacks Present, MIT-SHM pixmaps or XFixes, where the
// window's depth stores pixels in another size than the back buffer, or
// when the kit's settings switch it off (kit_settings.h), nothing is
// started and the kit keeps SDL's window surface with its own pacing. A
// connection or window failure later stops it for good, with a log line,
// and the caller falls back the same way. A frame the server does not
// report shown within a few refresh periods (the server stopped, or a
// window on no output, where its clock runs at 1 Hz) is shown the kit's
// own way; Present takes the frames again once the server has answered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/surface.h"
#include "draw/draw_list.h"

namespace kit {

// What the server reported, for tests and benchmarks.
struct XPresentCompletion {
  std::uint64_t msc = 0;     // the vertical blank it was shown at
  std::uint64_t ust_us = 0;  // the server's time of that vertical blank
  bool sent_pixels = false;  // false: nothing had changed, only waited
  bool at_vblank = false;
  bool predicted = false;  // no request made: the vertical blank predicted from the last report
};
struct XPresentReport {
  bool active = false;
  std::uint64_t frames = 0;          // Show calls that succeeded
  std::uint64_t frames_unchanged = 0;  // of which sent nothing
  std::uint64_t requests = 0;          // presents and vertical-blank notifications asked for
  std::uint64_t frames_late = 0;       // not reported shown in time, shown another way
  std::uint64_t pixels_sent = 0;     // the update regions' areas, summed
  std::uint64_t pixels_copied = 0;   // copied into the pixmaps from a back buffer kept elsewhere
  std::uint64_t missed_vblanks = 0;  // between consecutive frames at a vertical blank
  std::uint64_t empty_reads = 0;     // looks for Present's events that read the socket and found none
  std::vector<XPresentCompletion> recent;  // the last completions, oldest first
  std::uint32_t resource = 0;  // one of the presenter's resources on its connection (tests: XKillClient)
};

class XPresenter;  // x_present.cpp

// Presentation through X Present for one window: the X11 window system's,
// started when it attaches to the window and stopped before the window goes.
class XPresentPath {
 public:
  XPresentPath();
  XPresentPath(const XPresentPath&) = delete;
  XPresentPath& operator=(const XPresentPath&) = delete;
  ~XPresentPath();

  // Starts presenting into the X window `window` on the server SDL reached
  // as `display_name`, for frames in `layout`. Logs which path frames take.
  void Start(const char* display_name, unsigned long window, PixelLayout layout);
  void Stop();
  bool Active() const { return presenter_ != nullptr; }

  // Shows `frame`, which differs from the frame shown before only in
  // `changed`, in the window: at the vertical blank after the last frame's
  // when `at_vblank`, else at once; returns once the server reports it
  // shown (or, with nothing changed, once that vertical blank is due).
  // False when X Present is not active, is late or has just failed: the
  // caller then shows the frame its own way.
  bool Show(const Surface& frame, const ChangedAreas& changed, bool at_vblank, std::int64_t period_ns);

  // The window was drawn in by other means: the next frame is sent whole.
  void ForgetScreen();

  // The pixmap the back buffer may be drawn in, holding `back`, which
  // differs from the last frame shown only in `unsent` (WindowSystem::
  // LendBuffer); empty while none is idle, while a frame is not yet
  // reported shown, or when X Present is not active. Lent memory stays
  // mapped until this object goes, even after Stop or a failure.
  Surface LendBuffer(const Surface& back, const ChangedAreas& unsent);

  // What the server reported so far (inactive: an empty report).
  XPresentReport Report() const;

 private:
  std::unique_ptr<XPresenter> presenter_;
  // The pixmaps' memory of a presenter that stopped: the back buffer may
  // still be in it until the kit moves it out.
  std::vector<std::uint8_t*> retired_;
};

// The report of the path presenting now (the started platform's window has
// at most one); empty where frames take another path. Call under the call
// lock.
XPresentReport XPresentStatistics();

}  // namespace kit
