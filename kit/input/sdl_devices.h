// The SDL backend of the input devices: SDL's keyboard state by scancode as
// the keyboard device, SDL's raw joystick API for the joypads, SDL_GetTicks
// as the clock. Change flags are raised from the SDL events the pump shows it.
#pragma once

#include <memory>

#include "input/devices.h"

namespace kit {

std::unique_ptr<InputDevices> MakeSdlDevices();

}  // namespace kit
