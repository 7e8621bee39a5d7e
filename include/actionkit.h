// ActionKit: a small kit for 2D games in a 640x480 window. This is the one
// header a program includes: the operations, the values they take and give,
// and the names of the pad bits, input sources and key codes.
//
// Every operation except MakeColor runs under the kit's call lock and, while
// the window is inactive (another window active, or minimised), first waits
// until it is active again. Results follow one rule: 0 (or a positive
// handle) for success, -1 for failure. docs/kit.md describes each one.
#pragma once

#include <cstdint>

using ImageHandle = int;           // positive names a loaded tile; -1 names none
using PadState = int;              // bit mask of pressed directions and buttons
using ColorValue = std::uint32_t;  // a pixel in the screen's format (MakeColor)

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// Draw targets for SetDrawTarget.
inline constexpr int kDrawTargetBackBuffer = -2;   // the frame PresentFrame shows
inline constexpr int kDrawTargetFrontBuffer = -4;  // the window itself

// --- Start-up and shut-down ----------------------------------------------------

// Names the program before InitPlatform: the window's title and class, and
// the second-copy lock (copies of one program are refused; programs of
// other names run side by side). 1 to 64 bytes of UTF-8; "ActionDemo" when
// never called. 0, or -1 for no name, a longer one, or a started platform.
int SetProgramName(const char* name);
// Records windowed (1) or full-screen (0) mode before InitPlatform; the kit
// always runs in a window. Returns 0.
int ChangeWindowMode(int windowed);
// Opens the window (titled with the program's name, 640x480, centred) and
// starts drawing and input. 0 when ready; -1 when the kit cannot start
// (nothing stays open).
int InitPlatform();
// Closes the window, releases everything and writes the log's memory report.
int EndPlatform();

// --- The message pump ------------------------------------------------------------

// Dispatches the window's messages and refreshes the keyboard: 0 while the
// program may go on, -1 once it must end (window closed, end signal), and
// on every call after.
int ProcessMessage();

// --- Pictures --------------------------------------------------------------------

// Loads a BMP or PNG file (recognised by content) and cuts `count` tiles of
// width x height from its top-left corner, `across` tiles a row, `down` rows;
// stores their handles in handles[0..count-1]. 0 on success, -1 on failure.
int LoadImageTiles(const char* file, int count, int across, int down, int width, int height,
                   ImageHandle* handles);

// --- Drawing into the selected target ---------------------------------------------

int SetDrawTarget(int target);
// Fills the target with black.
int ClearDrawTarget();
// Draws a tile with its top-left corner at (x, y), clipped to the screen.
// flag 0 copies every pixel; flag 1 blends by the tile's alpha, or leaves out
// near-black pixels (red, green and blue each below 8) when it has none.
int DrawImage(int x, int y, ImageHandle handle, int flag);
// Fills x1 <= x < x2, y1 <= y < y2 (corners put in order) with `color`.
int DrawRect(int x1, int y1, int x2, int y2, ColorValue color, int fill);
// The colour (r, g, b), each 0..255, in the screen's pixel format.
ColorValue MakeColor(int r, int g, int b);

// Shows the back buffer at the display's next vertical blank: one frame per
// display refresh.
int PresentFrame();

// --- Input -----------------------------------------------------------------------

// Input sources for GetPadState: the keyboard bit, OR-ed with a joypad
// number (1..8; 0 for none). Joypads may come and go while the program
// runs: those attached at start-up are numbered in the order the system
// lists them, one attached later takes the lowest number no joypad has had
// yet, one pulled out reads as released, and one that comes back gets its
// old number again (docs/kit.md, "Joypad numbers").
inline constexpr int kInputKeyboard = 0x1000;
constexpr int InputJoypad(int number) { return number; }

// Pad bits. Keyboard and joypad contributions are OR-ed together.
inline constexpr PadState kPadDown = 0x1;   // Down arrow, keypad 2, stick down
inline constexpr PadState kPadLeft = 0x2;   // Left arrow, keypad 4, stick left
inline constexpr PadState kPadRight = 0x4;  // Right arrow, keypad 6, stick right
inline constexpr PadState kPadUp = 0x8;     // Up arrow, keypad 8, stick up
// Joypad button n (1..24) sets bit n + 3; buttons 1 to 10 share their bits
// with the keys named beside them.
constexpr PadState PadButton(int n) { return n >= 1 && n <= 24 ? PadState{0x10} << (n - 1) : 0; }
inline constexpr PadState kPadButton1 = PadButton(1);    // Z
inline constexpr PadState kPadButton2 = PadButton(2);    // X
inline constexpr PadState kPadButton3 = PadButton(3);    // C
inline constexpr PadState kPadButton4 = PadButton(4);    // A
inline constexpr PadState kPadButton5 = PadButton(5);    // S
inline constexpr PadState kPadButton6 = PadButton(6);    // D
inline constexpr PadState kPadButton7 = PadButton(7);    // Q
inline constexpr PadState kPadButton8 = PadButton(8);    // W
inline constexpr PadState kPadButton9 = PadButton(9);    // Escape
inline constexpr PadState kPadButton10 = PadButton(10);  // Space

// The pad state of `source` (keyboard and/or one joypad).
PadState GetPadState(int source);
// 1 while the key with this key code is held, else 0.
int CheckKey(int code);

// Key codes for CheckKey: the standard keyboard key-code set, by the key's
// position (the US names; a key elsewhere on another layout keeps its code).
inline constexpr int kKeyEscape = 0x01;
inline constexpr int kKey1 = 0x02;
inline constexpr int kKey2 = 0x03;
inline constexpr int kKey3 = 0x04;
inline constexpr int kKey4 = 0x05;
inline constexpr int kKey5 = 0x06;
inline constexpr int kKey6 = 0x07;
inline constexpr int kKey7 = 0x08;
inline constexpr int kKey8 = 0x09;
inline constexpr int kKey9 = 0x0A;
inline constexpr int kKey0 = 0x0B;
inline constexpr int kKeyMinus = 0x0C;
inline constexpr int kKeyEquals = 0x0D;
inline constexpr int kKeyBackspace = 0x0E;
inline constexpr int kKeyTab = 0x0F;
inline constexpr int kKeyQ = 0x10;
inline constexpr int kKeyW = 0x11;
inline constexpr int kKeyE = 0x12;
inline constexpr int kKeyR = 0x13;
inline constexpr int kKeyT = 0x14;
inline constexpr int kKeyY = 0x15;
inline constexpr int kKeyU = 0x16;
inline constexpr int kKeyI = 0x17;
inline constexpr int kKeyO = 0x18;
inline constexpr int kKeyP = 0x19;
inline constexpr int kKeyLeftBracket = 0x1A;
inline constexpr int kKeyRightBracket = 0x1B;
inline constexpr int kKeyReturn = 0x1C;
inline constexpr int kKeyLeftControl = 0x1D;
inline constexpr int kKeyA = 0x1E;
inline constexpr int kKeyS = 0x1F;
inline constexpr int kKeyD = 0x20;
inline constexpr int kKeyF = 0x21;
inline constexpr int kKeyG = 0x22;
inline constexpr int kKeyH = 0x23;
inline constexpr int kKeyJ = 0x24;
inline constexpr int kKeyK = 0x25;
inline constexpr int kKeyL = 0x26;
inline constexpr int kKeySemicolon = 0x27;
inline constexpr int kKeyApostrophe = 0x28;
inline constexpr int kKeyGrave = 0x29;
inline constexpr int kKeyLeftShift = 0x2A;
inline constexpr int kKeyBackslash = 0x2B;
inline constexpr int kKeyZ = 0x2C;
inline constexpr int kKeyX = 0x2D;
inline constexpr int kKeyC = 0x2E;
inline constexpr int kKeyV = 0x2F;
inline constexpr int kKeyB = 0x30;
inline constexpr int kKeyN = 0x31;
inline constexpr int kKeyM = 0x32;
inline constexpr int kKeyComma = 0x33;
inline constexpr int kKeyPeriod = 0x34;
inline constexpr int kKeySlash = 0x35;
inline constexpr int kKeyRightShift = 0x36;
inline constexpr int kKeyMultiply = 0x37;  // keypad *
inline constexpr int kKeyLeftAlt = 0x38;
inline constexpr int kKeySpace = 0x39;
inline constexpr int kKeyCapsLock = 0x3A;
inline constexpr int kKeyF1 = 0x3B;
inline constexpr int kKeyF2 = 0x3C;
inline constexpr int kKeyF3 = 0x3D;
inline constexpr int kKeyF4 = 0x3E;
inline constexpr int kKeyF5 = 0x3F;
inline constexpr int kKeyF6 = 0x40;
inline constexpr int kKeyF7 = 0x41;
inline constexpr int kKeyF8 = 0x42;
inline constexpr int kKeyF9 = 0x43;
inline constexpr int kKeyF10 = 0x44;
inline constexpr int kKeyNumLock = 0x45;
inline constexpr int kKeyScrollLock = 0x46;
inline constexpr int kKeyNumpad7 = 0x47;
inline constexpr int kKeyNumpad8 = 0x48;
inline constexpr int kKeyNumpad9 = 0x49;
inline constexpr int kKeySubtract = 0x4A;  // keypad -
inline constexpr int kKeyNumpad4 = 0x4B;
inline constexpr int kKeyNumpad5 = 0x4C;
inline constexpr int kKeyNumpad6 = 0x4D;
inline constexpr int kKeyAdd = 0x4E;  // keypad +
inline constexpr int kKeyNumpad1 = 0x4F;
inline constexpr int kKeyNumpad2 = 0x50;
inline constexpr int kKeyNumpad3 = 0x51;
inline constexpr int kKeyNumpad0 = 0x52;
inline constexpr int kKeyDecimal = 0x53;  // keypad .
inline constexpr int kKeyF11 = 0x57;
inline constexpr int kKeyF12 = 0x58;
inline constexpr int kKeyF13 = 0x64;
inline constexpr int kKeyF14 = 0x65;
inline constexpr int kKeyF15 = 0x66;
inline constexpr int kKeyKana = 0x70;
inline constexpr int kKeyConvert = 0x79;
inline constexpr int kKeyNoConvert = 0x7B;
inline constexpr int kKeyYen = 0x7D;
inline constexpr int kKeyAt = 0x91;
inline constexpr int kKeyColon = 0x92;
inline constexpr int kKeyNumpadEnter = 0x9C;
inline constexpr int kKeyRightControl = 0x9D;
inline constexpr int kKeyDivide = 0xB5;  // keypad /
inline constexpr int kKeyRightAlt = 0xB8;
inline constexpr int kKeyPause = 0xC5;
inline constexpr int kKeyHome = 0xC7;
inline constexpr int kKeyUp = 0xC8;
inline constexpr int kKeyPageUp = 0xC9;
inline constexpr int kKeyLeft = 0xCB;
inline constexpr int kKeyRight = 0xCD;
inline constexpr int kKeyEnd = 0xCF;
inline constexpr int kKeyDown = 0xD0;
inline constexpr int kKeyPageDown = 0xD1;
inline constexpr int kKeyInsert = 0xD2;
inline constexpr int kKeyDelete = 0xD3;
