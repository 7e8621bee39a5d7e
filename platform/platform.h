// The kit's public operations: the one header the game includes.
//
// Every operation except MakeColor runs under the kit's call lock and first
// waits while the window is inactive. Results follow one rule: 0 (or a
// positive handle) for success, -1 for failure.
#pragma once

#include <cstdint>

using ImageHandle = int;  // positive names a loaded tile; -1 names none
using PadState = int;     // bit mask, see input/pad_state.h for the layout
using ColorValue = std::uint32_t;  // a pixel in the screen's format

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kDrawTargetBackBuffer = -2;
constexpr int kDrawTargetFrontBuffer = -4;

// Start-up and shut-down.
int ChangeWindowMode(int windowed);
int InitPlatform();
int EndPlatform();

// The message pump: 0 while the program may go on, -1 once it must end.
int ProcessMessage();

// Pictures.
int LoadImageTiles(const char* file, int count, int across, int down,
                   int width, int height, ImageHandle* handles);

// Drawing into the selected target.
int SetDrawTarget(int target);
int ClearDrawTarget();
int DrawImage(int x, int y, ImageHandle handle, int flag);
int DrawRect(int x1, int y1, int x2, int y2, ColorValue color, int fill);
ColorValue MakeColor(int r, int g, int b);

// Shows the back buffer at the display's next vertical blank.
int PresentFrame();

// Input.
PadState GetPadState(int source);
int CheckKey(int code);
