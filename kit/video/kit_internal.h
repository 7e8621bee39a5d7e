// Calls within the window layer (kit/video) and from its tests.
// The game never includes this header.
#pragma once

#include <SDL.h>

#include "core/surface.h"
#include "draw/draw_list.h"
#include "input/pad_state.h"
#include "pictures/picture_table.h"

namespace kit {

// --- the window layer (start_up, message_pump, back_buffer) ----------------

// The inactive-window wait every public operation runs first: while the
// window is unfocused or minimised, sleep until messages come and pump them.
// Returns false when the program must end. Does nothing off the window's
// thread or while the platform is not started.
bool WaitWhileInactive();
bool OnWindowThread();
bool PlatformStarted();
// True once the window is gone or a quit was taken, until the next start:
// the pump answers -1.
bool PlatformEnded();
// True from the moment EndPlatform (or a fatal failure) begins closing.
bool PlatformClosing();
SDL_Window* Window();
PixelLayout ScreenLayout();
// The surface the drawing operations write to, or null when none is selected.
Surface* CurrentDrawTarget();
// Selects -2 (back buffer) or -4 (the window itself) for drawing.
void SelectDrawTarget(int target);
// The back buffer where it should be, with any clear it owes done: what
// every reader of its pixels goes through. Null while there is none.
Surface* ReadyBackBuffer();
// The back buffer for a caller that writes its pixels itself (tests): the
// next frame draws and shows it whole.
Surface* BackBufferForWriting();
// Clears the current draw target to black (on the back buffer: recorded).
bool ClearCurrentDrawTarget();

// Drawing on the back buffer is recorded (draw/draw_list.h) and done when
// its pixels are needed, only where they change. True when the back buffer
// is the draw target and exists: the Record calls then take the drawing.
bool RecordOnBackBuffer();
void RecordClear();
void RecordTile(int x, int y, ImageHandle handle, const TileImage& tile, bool transparent);
void RecordRect(int x1, int y1, int x2, int y2, ColorValue color);
// The areas of the back buffer changed since they were last shown, and
// their being shown.
const ChangedAreas& UnsentChanges();
void ChangesSent();
// The pictures were reloaded: a handle may draw other pixels now.
void PicturesChanged();

// A public operation called while the platform is not started: counted
// (the first few logged, where a log is open) and answered with -1.
int RefuseBeforeStart(const char* operation);
// Whether this is the kit's upkeep thread.
bool OnUpkeepThread();

// Logs `what`, shuts the platform down and ends the process with -1.
[[noreturn]] void FatalExit(const char* what);

// --- input_operations.cpp ----------------------------------------------------

// Starts the input module with the window as its host; a required set-up
// step that fails ends the process through FatalExit. 0, 1 or -1 as
// StartInput gives them.
int InitInput();

// --- picture_operations.cpp --------------------------------------------------

// Reloads every loaded picture from its file in the current screen format;
// handles stay valid.
void ReloadPictures();

}  // namespace kit
