// Which SDL events reach the kit's message queue.
//
// The pump takes a few messages a call, and SDL reads the window system
// again (and updates its keyboard state) only once its queue is drained.
// A flood of events the kit never reads (a gaming mouse sends 1000 motions
// a second) would then hold back a key or the close button for minutes. So
// those events are dropped before they queue, and the ones whose only use
// is to raise a change flag are merged: while a key event waits in the
// queue no other joins it (SDL's keyboard state, which the key table reads,
// is updated all the same), likewise one event per joypad, and one focus
// change: while one waits, later ones only change the state it carries, so
// the pump sees the last state, at the place in the queue of the first
// change it has not yet taken. (Another program flipping the focus 1,600
// times a second otherwise held the close button back for 16 s.)
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace kit {

class WindowSystem;

// How many kinds of event the filter drops (listed in event_intake.cpp).
constexpr std::size_t kDroppedEventKinds = 21;

// The filter's bookkeeping for one run of SDL's video (the Kit holds it).
struct EventIntake {
  WindowSystem* system = nullptr;  // hears the window-system messages SDL passes on
  std::array<Uint8, kDroppedEventKinds> old_states{};  // SDL's settings for those, put back at the end
  Uint8 old_syswm_state = SDL_DISABLE;
  bool started = false;
  std::atomic<bool> key_queued = false;
  // A focus change waits in the queue; the last state another brought
  // (SDL_WINDOWEVENT_FOCUS_GAINED or _LOST).
  std::atomic<bool> focus_queued = false;
  std::atomic<Uint8> focus_state = SDL_WINDOWEVENT_NONE;
  // Joypads (instance ids) with an event in the queue. SDL queues joystick
  // events while it pumps on the window's thread; the lock is for safety.
  std::mutex joypad_mutex;
  std::array<SDL_JoystickID, 16> joypads_queued{};
  int joypad_count = 0;
};

// After SDL_Init, on the window's thread: `intake` becomes the filter's,
// and `system` hears the window-system messages.
void StartEventIntake(EventIntake& intake, WindowSystem* system);
// Before SDL_Quit: SDL's own settings back as they were. Safe when not
// started.
void StopEventIntake(EventIntake& intake);
// The pump took `event` from SDL's queue; a focus change becomes the last
// state the merged changes brought.
void EventTaken(EventIntake& intake, SDL_Event& event);
// After each pump pass: forgets merges whose event left the queue without
// the pump taking it, so no later event is held back for it.
void EventPassDone(EventIntake& intake);

}  // namespace kit
