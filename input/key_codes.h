// Key codes: the keyboard key-code set the pad state is defined in (the
// published DirectInput DIK_ values, 1 = Escape), the translation from SDL's
// positional scancodes to those codes, and VirtualKeyMap, which ties the
// window system's virtual keys (here SDL keycodes) to key codes.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit {

namespace key {
// The codes named anywhere in the kit or its tests.
constexpr int kEscape = 0x01;
constexpr int k1 = 0x02;
constexpr int k0 = 0x0B;
constexpr int kMinus = 0x0C;
constexpr int kEquals = 0x0D;
constexpr int kBack = 0x0E;
constexpr int kTab = 0x0F;
constexpr int kQ = 0x10;
constexpr int kW = 0x11;
constexpr int kLeftBracket = 0x1A;
constexpr int kRightBracket = 0x1B;
constexpr int kReturn = 0x1C;
constexpr int kLeftControl = 0x1D;
constexpr int kA = 0x1E;
constexpr int kS = 0x1F;
constexpr int kD = 0x20;
constexpr int kSemicolon = 0x27;
constexpr int kLeftShift = 0x2A;
constexpr int kBackslash = 0x2B;
constexpr int kZ = 0x2C;
constexpr int kX = 0x2D;
constexpr int kC = 0x2E;
constexpr int kRightShift = 0x36;
constexpr int kLeftAlt = 0x38;
constexpr int kSpace = 0x39;
constexpr int kCapsLock = 0x3A;
constexpr int kF1 = 0x3B;
constexpr int kScrollLock = 0x46;
constexpr int kNumpad7 = 0x47;
constexpr int kNumpad8 = 0x48;
constexpr int kNumpad4 = 0x4B;
constexpr int kNumpad6 = 0x4D;
constexpr int kNumpad2 = 0x50;
constexpr int kF11 = 0x57;
constexpr int kF12 = 0x58;
constexpr int kF13 = 0x64;
constexpr int kF15 = 0x66;
constexpr int kKana = 0x70;
constexpr int kConvert = 0x79;
constexpr int kNoConvert = 0x7B;
constexpr int kYen = 0x7D;
constexpr int kAt = 0x91;
constexpr int kColon = 0x92;
constexpr int kNumpadEnter = 0x9C;
constexpr int kRightControl = 0x9D;
constexpr int kDivide = 0xB5;
constexpr int kRightAlt = 0xB8;
constexpr int kPause = 0xC5;
constexpr int kHome = 0xC7;
constexpr int kUp = 0xC8;
constexpr int kPageUp = 0xC9;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kEnd = 0xCF;
constexpr int kDown = 0xD0;
constexpr int kPageDown = 0xD1;
constexpr int kInsert = 0xD2;
constexpr int kDelete = 0xD3;
}  // namespace key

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
