// Which SDL events reach the kit's message queue.
//
// The pump takes a few messages a call, and SDL reads the window system
// again (and updates its keyboard state) only once its queue is drained.
// A flood of events the kit never reads (a gaming mouse sends 1000 motions
// a second) would then hold back a key or the close button for minutes. So
// those events are dropped before they queue, and the ones whose only use
// is to raise a change flag are merged: while a key event waits in the
// queue no other joins it (SDL's keyboard state, which the key table reads,
// is updated all the same), and likewise one event per joypad.
#pragma once

#include <SDL.h>

namespace kit {

// After SDL_Init, on the window's thread.
void StartEventIntake();
// Before SDL_Quit: SDL's own settings back as they were.
void StopEventIntake();
// The pump took `event` from SDL's queue.
void EventTaken(const SDL_Event& event);
// After each pump pass: forgets merges whose event left the queue without
// the pump taking it, so no later event is held back for it.
void EventPassDone();

}  // namespace kit
