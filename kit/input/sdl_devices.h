// The SDL backend of the input devices: SDL's keyboard state by scancode as
// the keyboard device, SDL's raw joystick API for the joypads, SDL_GetTicks
// as the clock. The pump turns the SDL events that matter to input into
// InputNotices for the module.
#pragma once

#include <SDL.h>

#include <memory>

#include "input/devices.h"

namespace kit {

std::unique_ptr<InputDevices> MakeSdlDevices();

// Keys, the focus going, joystick changes, arrivals and removals: true,
// with the notice in *notice. Every other event: false.
bool InputNoticeFor(const SDL_Event& event, InputNotice* notice);

}  // namespace kit
