// The translations the SDL backend of the input devices makes: SDL's
// positional scancodes to key codes, and the kit's virtual keys
// (key_codes.h) to SDL keycodes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>

namespace kit {

// One SDL scancode (a key position) and the key code of that key.
struct ScancodeKey {
  SDL_Scancode scancode;
  std::uint8_t key_code;
};
// Every SDL scancode that has a key code, in scancode order.
std::span<const ScancodeKey> ScancodeKeys();
// The key code of `scancode`, or 0 when it has none.
int KeyCodeForScancode(SDL_Scancode scancode);

// The SDL keycode of a virtual key VirtualKeyMap names (SDLK_UNKNOWN for
// any other). SDL keycodes are the unshifted character a key prints; the
// punctuation keys are those of the Japanese layout.
SDL_Keycode SdlKeyForVirtualKey(std::int32_t virtual_key);

}  // namespace kit
