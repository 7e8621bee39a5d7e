// Presentation and the inactive wait on the web page, where there is no X
// server: frames go to the canvas through SDL (PresentFrame waits for the
// browser's animation frame), and the inactive wait hands control to the
// browser between looks at the page.
#include <SDL.h>

#include "video/message_wait.h"
#include "video/x_present.h"

namespace kit {

void StartXPresent(const char*, unsigned long, PixelLayout) {}
void StopXPresent() {}
bool XPresentActive() { return false; }
bool ShowThroughXPresent(const Surface&, bool) { return false; }
void ForgetXPresentScreen() {}
XPresentReport XPresentStatistics() { return {}; }

// SDL_Delay yields to the browser's event loop here (Asyncify), so focus
// and visibility changes are delivered while the game waits.
void WaitForMessages() { SDL_Delay(10); }

}  // namespace kit
