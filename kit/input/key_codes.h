// Key codes: the keyboard key-code set the pad state is defined in (the
// published DirectInput DIK_ values, 1 = Escape), the translation from SDL's
// positional scancodes to those codes, and VirtualKeyMap, which ties the
// window system's virtual keys (here SDL keycodes) to key codes.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include <actionkit.h>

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

// One VirtualKeyMap entry: a virtual key (an SDL keycode) and the key code of
// the same physical key, or a separator / end entry.
struct VirtualKeyPair {
  std::int32_t virtual_key;
  std::uint16_t key_code;
};
constexpr std::int32_t kVirtualKeySeparator = 0xFFFE;
constexpr std::int32_t kVirtualKeyEnd = 0xFFFF;
constexpr int kVirtualKeyRun1Pairs = 72;
constexpr int kVirtualKeyRun2Pairs = 27;

// The whole stored table: run 1, the separator, run 2, the end entry.
std::span<const VirtualKeyPair> VirtualKeyMap();
std::span<const VirtualKeyPair> VirtualKeyRun1();  // the 72 pairs before the separator
std::span<const VirtualKeyPair> VirtualKeyRun2();  // the 27 pairs after it

}  // namespace kit
