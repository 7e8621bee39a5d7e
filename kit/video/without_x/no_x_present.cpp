// Where there is no X server (Windows, the web page), frames are shown
// through SDL's window surface and PresentFrame paces them itself; the
// inactive wait sleeps in the operating system's own wait (os.h), which
// wakes for an end signal, or on Windows for the window's messages.
#include "os/os.h"
#include "video/message_wait.h"
#include "video/x_present.h"

namespace kit {

void StartXPresent(const char*, unsigned long, PixelLayout) {}
void StopXPresent() {}
bool XPresentActive() { return false; }
bool ShowThroughXPresent(const Surface&, const ChangedAreas&, bool, std::int64_t) { return false; }
void ForgetXPresentScreen() {}

void SetXPresentWholeFrameInterval(std::int64_t) {}
XPresentReport XPresentStatistics() { return {}; }

// Bounded, as on X, so that SDL's own timed states are still handled.
void WaitForMessages() { WaitForReadableOrEndSignal(-1, 10'000'000); }

}  // namespace kit
