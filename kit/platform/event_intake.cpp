// The SDL event filter and its bookkeeping; see event_intake.h.
#include "platform/event_intake.h"

#include <SDL_syswm.h>

#include <iterator>

#include "platform/window_system.h"

namespace kit {
namespace {

// Events the kit never reads: the pointer, text input, touch, drops and the
// clipboard. SDL still keeps its own state of the pointer.
constexpr Uint32 kUnusedEvents[] = {
    SDL_MOUSEMOTION,   SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,    SDL_MOUSEWHEEL,     SDL_TEXTINPUT,
    SDL_TEXTEDITING,   SDL_TEXTEDITING_EXT, SDL_KEYMAPCHANGED,    SDL_FINGERDOWN,     SDL_FINGERUP,
    SDL_FINGERMOTION,  SDL_DOLLARGESTURE,   SDL_DOLLARRECORD,     SDL_MULTIGESTURE,   SDL_CLIPBOARDUPDATE,
    SDL_DROPFILE,      SDL_DROPTEXT,        SDL_DROPBEGIN,        SDL_DROPCOMPLETE,   SDL_SENSORUPDATE,
    SDL_JOYBATTERYUPDATED,
};

static_assert(std::size(kUnusedEvents) == kDroppedEventKinds, "one saved setting per dropped event");

bool IsJoypadChange(Uint32 type) { return type >= SDL_JOYAXISMOTION && type <= SDL_JOYBUTTONUP; }

bool IsFocusChange(const SDL_Event& event) {
  return event.type == SDL_WINDOWEVENT &&
         (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST);
}

// Whether a focus change in the queue: SDL's queue can be asked for event
// types only, so the window events are looked at.
bool FocusChangeQueued() {
  SDL_Event waiting[64];
  const int count = SDL_PeepEvents(waiting, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (IsFocusChange(waiting[i])) return true;
  }
  return count == 64;  // more than looked at: kept, as it may be there
}

// Whether an event of joypad `id` may join the queue (none of its own waits).
bool AdmitJoypadEvent(EventIntake& in, SDL_JoystickID id) {
  std::lock_guard lock(in.joypad_mutex);
  for (int i = 0; i < in.joypad_count; ++i) {
    if (in.joypads_queued[i] == id) return false;
  }
  if (in.joypad_count < static_cast<int>(in.joypads_queued.size())) in.joypads_queued[in.joypad_count++] = id;
  return true;  // with the table full, events queue unmerged
}

void ForgetJoypad(EventIntake& in, SDL_JoystickID id) {
  std::lock_guard lock(in.joypad_mutex);
  for (int i = 0; i < in.joypad_count; ++i) {
    if (in.joypads_queued[i] == id) {
      in.joypads_queued[i] = in.joypads_queued[--in.joypad_count];
      return;
    }
  }
}

// SDL's event filter: runs as each event is about to queue. Returns 0 to
// drop it.
int SDLCALL Filter(void* intake, SDL_Event* event) {
  EventIntake& in = *static_cast<EventIntake*>(intake);
  switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // A repeat changes no key's state.
      if (event->key.repeat != 0) return 0;
      return in.key_queued.exchange(true) ? 0 : 1;
    case SDL_WINDOWEVENT:
      if (IsFocusChange(*event)) {
        in.focus_state = event->window.event;
        return in.focus_queued.exchange(true) ? 0 : 1;
      }
      // The pointer crossing the window's edge, which nothing here uses.
      return event->window.event == SDL_WINDOWEVENT_ENTER || event->window.event == SDL_WINDOWEVENT_LEAVE ? 0 : 1;
    case SDL_SYSWMEVENT:
      // Enabled only for the window system (to see the window destroyed);
      // never queued.
      if (event->syswm.msg != nullptr && in.system != nullptr) in.system->NoteSystemMessage(*event->syswm.msg);
      return 0;
    default:
      if (IsJoypadChange(event->type)) return AdmitJoypadEvent(in, event->jaxis.which) ? 1 : 0;
      return 1;
  }
}

}  // namespace

void StartEventIntake(EventIntake& in, WindowSystem* system) {
  in.system = system;
  in.key_queued = false;
  in.focus_queued = false;
  {
    std::lock_guard lock(in.joypad_mutex);
    in.joypad_count = 0;
  }
  for (std::size_t i = 0; i < std::size(kUnusedEvents); ++i) in.old_states[i] = SDL_EventState(kUnusedEvents[i], SDL_IGNORE);
  SDL_SetEventFilter(Filter, &in);
  in.old_syswm_state = SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  in.started = true;
}

void StopEventIntake(EventIntake& in) {
  if (!in.started) return;
  SDL_EventState(SDL_SYSWMEVENT, in.old_syswm_state);
  SDL_SetEventFilter(nullptr, nullptr);
  for (std::size_t i = 0; i < std::size(kUnusedEvents); ++i) SDL_EventState(kUnusedEvents[i], in.old_states[i]);
  in.system = nullptr;
  in.started = false;
}

void EventTaken(EventIntake& in, SDL_Event& event) {
  if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
    in.key_queued = false;
  } else if (IsFocusChange(event)) {
    // Cleared first: a change arriving from here on queues on its own.
    in.focus_queued = false;
    event.window.event = in.focus_state;
  } else if (IsJoypadChange(event.type)) {
    ForgetJoypad(in, event.jaxis.which);
  }
}

void EventPassDone(EventIntake& in) {
  if (in.key_queued && SDL_HasEvents(SDL_KEYDOWN, SDL_KEYUP) == SDL_FALSE) in.key_queued = false;
  if (in.focus_queued && !FocusChangeQueued()) in.focus_queued = false;
  std::lock_guard lock(in.joypad_mutex);
  if (in.joypad_count > 0 && SDL_HasEvents(SDL_JOYAXISMOTION, SDL_JOYBUTTONUP) == SDL_FALSE) in.joypad_count = 0;
}

}  // namespace kit
