// Key codes: the keyboard key-code set the pad state is defined in (the
// published DirectInput DIK_ values, 1 = Escape), and VirtualKeyMap, which
// ties the window system's virtual keys to key codes. Virtual keys are
// numbered as the Windows virtual-key codes are (letters and digits are
// their ASCII capitals); a backend translates them to its window system's
// own key names (the SDL one: sdl_key_codes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <actionkit.h>

namespace kit {

// The virtual keys VirtualKeyMap names besides letters ('A'..'Z') and
// digits ('0'..'9').
enum VirtualKey : std::int32_t {
  kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkPause = 0x13, kVkCapital = 0x14, kVkEscape = 0x1B,
  kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24,
  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E,
  kVkNumpad0 = 0x60,  // to kVkNumpad0 + 9
  kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F,
  kVkF1 = 0x70,  // to kVkF1 + 11
  kVkScroll = 0x91,
  kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3, kVkLMenu = 0xA4, kVkRMenu = 0xA5,
  kVkOem1 = 0xBA,       // colon key
  kVkOemPlus = 0xBB,    // semicolon/plus key
  kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
  kVkOem2 = 0xBF,       // slash
  kVkOem3 = 0xC0,       // at-sign key
  kVkOem4 = 0xDB,       // left bracket
  kVkOem5 = 0xDC,       // yen key
  kVkOem6 = 0xDD,       // right bracket
  kVkOem102 = 0xE2,     // backslash/underscore key
};

// One VirtualKeyMap entry: a virtual key and the key code of the same
// physical key, or a separator / end entry.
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
