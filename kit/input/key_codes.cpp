// VirtualKeyMap, as stored: run 1, a separator, run 2, an end entry.
#include "input/key_codes.h"

namespace kit {
namespace {

// The punctuation pairs follow the Japanese layout, where the key codes
// name the colon, at-sign and yen keys.
constexpr VirtualKeyPair kVirtualKeyMap[] = {
    // Run 1: read from the window system's key state on the window's thread.
    {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22},
    {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31},
    {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16},
    {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C},
    {'0', 0x0B}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06},
    {'6', 0x07}, {'7', 0x08}, {'8', 0x09}, {'9', 0x0A},
    {kVkLeft, 0xCB}, {kVkUp, 0xC8}, {kVkRight, 0xCD}, {kVkDown, 0xD0},
    {kVkOemPlus, 0x27}, {kVkOem1, 0x92}, {kVkOem4, 0x1A}, {kVkOem6, 0x1B}, {kVkOem3, 0x91},
    {kVkOem102, 0x2B}, {kVkOemComma, 0x33}, {kVkOemMinus, 0x0C}, {kVkOem5, 0x7D}, {kVkOemPeriod, 0x34},
    {kVkOem2, 0x35},
    {kVkDelete, 0xD3}, {kVkEscape, 0x01}, {kVkSpace, 0x39}, {kVkBack, 0x0E}, {kVkTab, 0x0F},
    {kVkReturn, 0x1C},  // main Enter
    {kVkNumpad0 + 0, 0x52}, {kVkNumpad0 + 1, 0x4F}, {kVkNumpad0 + 2, 0x50}, {kVkNumpad0 + 3, 0x51},
    {kVkNumpad0 + 4, 0x4B}, {kVkNumpad0 + 5, 0x4C}, {kVkNumpad0 + 6, 0x4D}, {kVkNumpad0 + 7, 0x47},
    {kVkNumpad0 + 8, 0x48}, {kVkNumpad0 + 9, 0x49},
    {kVkMultiply, 0x37}, {kVkAdd, 0x4E}, {kVkSubtract, 0x4A}, {kVkDecimal, 0x53}, {kVkDivide, 0xB5},
    {kVirtualKeySeparator, 0},
    // Run 2: only used while there is no keyboard device.
    {kVkReturn, 0x9C},  // the same virtual key, now for keypad Enter
    {kVkLShift, 0x2A}, {kVkRShift, 0x36}, {kVkLControl, 0x1D}, {kVkRControl, 0x9D},
    {kVkPrior, 0xC9}, {kVkNext, 0xD1}, {kVkEnd, 0xCF}, {kVkHome, 0xC7}, {kVkInsert, 0xD2},
    {kVkLMenu, 0x38}, {kVkRMenu, 0xB8},
    {kVkScroll, 0x46}, {kVkCapital, 0x3A}, {kVkPause, 0xC5},
    {kVkF1 + 0, 0x3B}, {kVkF1 + 1, 0x3C}, {kVkF1 + 2, 0x3D}, {kVkF1 + 3, 0x3E}, {kVkF1 + 4, 0x3F},
    {kVkF1 + 5, 0x40}, {kVkF1 + 6, 0x41}, {kVkF1 + 7, 0x42}, {kVkF1 + 8, 0x43}, {kVkF1 + 9, 0x44},
    {kVkF1 + 10, 0x57}, {kVkF1 + 11, 0x58},
    {kVirtualKeyEnd, 0},
};

constexpr int kSeparatorIndex = kVirtualKeyRun1Pairs;
constexpr int kEndIndex = kVirtualKeyRun1Pairs + 1 + kVirtualKeyRun2Pairs;

static_assert(std::size(kVirtualKeyMap) == kVirtualKeyRun1Pairs + kVirtualKeyRun2Pairs + 2);
static_assert(kVirtualKeyMap[kSeparatorIndex].virtual_key == kVirtualKeySeparator);
static_assert(kVirtualKeyMap[kEndIndex].virtual_key == kVirtualKeyEnd);

}  // namespace

std::span<const VirtualKeyPair> VirtualKeyMap() { return kVirtualKeyMap; }
std::span<const VirtualKeyPair> VirtualKeyRun1() { return {kVirtualKeyMap, kVirtualKeyRun1Pairs}; }
std::span<const VirtualKeyPair> VirtualKeyRun2() {
  return {kVirtualKeyMap + kSeparatorIndex + 1, kVirtualKeyRun2Pairs};
}

}  // namespace kit
