// The inactive-window wait's sleep: instead of polling, the window's thread
// blocks until the window system has something for the pump, an end signal
// arrives, or a bounded time has passed.
#pragma once

namespace kit {

// Returns when the pump may have something to do: at once when SDL's queue
// holds a message or an end signal is noted; otherwise when the X
// connection has input, an end signal arrives, or at the latest after a
// tenth of a second (SDL keeps a few timed states of its own, a focus
// change held back after a mode change among them). Drivers whose
// connection the kit cannot watch are looked at every 10 ms.
void WaitForMessages();

}  // namespace kit
