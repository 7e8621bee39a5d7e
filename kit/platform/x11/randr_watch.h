// The screen's mode as RandR sets it, watched on a connection of the kit's
// own: SDL 2.26 reports no RandR mode change on X11 (only outputs that come
// and go), so neither a new size nor a new refresh rate would be seen.
#pragma once

#include <memory>

namespace kit {

struct ScreenMode {
  int width = 0;
  int height = 0;
  int refresh_hz = 0;  // 0 when RandR reports none
  bool operator==(const ScreenMode&) const = default;
};

class RandrWatch {
 public:
  // Connects to `display_name` and asks for the screen's changes. Null when
  // the server has no RandR or cannot be reached (nothing is watched then).
  static std::unique_ptr<RandrWatch> Open(const char* display_name);
  virtual ~RandrWatch() = default;
  // Takes what arrived without waiting; true with the screen's mode when it
  // differs from the mode last reported (or read when opened).
  virtual bool TakeChange(ScreenMode* mode) = 0;
};

}  // namespace kit
