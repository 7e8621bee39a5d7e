// The SDL backend of the input devices: SDL's keyboard state by scancode as
// the keyboard device, SDL's raw joystick API for the joypads, SDL_GetTicks
// as the clock. The pump hands it every SDL event it takes; those that
// matter to input reach the module as InputNotices.
#pragma once

#include <SDL.h>

#include <memory>

#include "input/devices.h"

namespace kit {

std::unique_ptr<InputDevices> MakeSdlDevices();

// Keys, the focus going, joystick changes, arrivals and removals become
// TakeInputNotice calls; every other event is ignored.
void PassSdlEventToInput(const SDL_Event& event);

}  // namespace kit
