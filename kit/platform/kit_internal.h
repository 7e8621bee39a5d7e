// Calls between the files of the platform layer (kit/platform) and from
// its tests. Their state is the Kit's (kit_state.h: the run's members, its
// RunState, and the Lifecycle that outlives a run). The game never includes
// this header.
#pragma once

#include <SDL.h>

#include <memory>
#include <thread>

#include "core/surface.h"
#include "draw/draw_list.h"
#include "input/pad_state.h"
#include "pictures/picture_table.h"

namespace kit {

// --- what the public operations do (public_operations.cpp calls these under
// the call lock, after the inactive-window wait) ------------------------------

// start_up.cpp: InitPlatform's start (0, or -1 with nothing left open), and
// EndPlatform's release, false when nothing was started; `upkeep` gets the
// upkeep thread, to be joined once the call lock is free.
int StartPlatform();
bool StopPlatform(std::thread* upkeep);
// public_operations.cpp: EndPlatform whole (the call lock, StopPlatform, the
// upkeep thread joined, the end signals given back), with or without the
// inactive wait first: the shut-down at process exit runs none, so a
// program that leaves with its window in the background is not held there.
int ShutDownPlatform(bool wait_while_inactive);
// message_pump.cpp: ProcessMessage's pass.
int PumpMessages();
// frame_pacing.cpp: PresentFrame's showing.
int ShowFrame();
// draw_operations.cpp: SetDrawTarget's choice (refused before start-up and
// for a value that names no target), DrawImage (refused for a handle that
// names no tile) and DrawRect (an outline is four fills) on the current
// draw target. An operation that needs no more than its command hands it
// to DrawOnTarget itself (ClearDrawTarget).
int ChooseDrawTarget(int target);
int DrawTileAt(int x, int y, int handle, int flag);
int DrawRectangle(int x1, int y1, int x2, int y2, std::uint32_t color, int fill);
// input_operations.cpp: GetPadState and CheckKey on the input module that
// InitPlatform started (refused before it: the reads start nothing).
int PadStateOf(int source);
int KeyHeld(int code);

// --- the platform layer (kit_state, start_up, message_pump, back_buffer) ---

// The inactive-window wait every public operation runs first: while the
// window is unfocused or minimised, sleep until messages come and dispatch
// them. Returns false when the program must end. Does nothing off the
// window's thread or while the platform is not started.
bool WaitWhileInactive();
bool OnWindowThread();
// The started platform's run state (kit_state.h). Only with a Kit.
struct RunState;
RunState& Run();
bool PlatformStarted();
// True once the window is gone or a quit was taken, until the next start:
// the pump answers -1.
bool PlatformEnded();
// True while EndPlatform (or a fatal failure) releases the run.
bool PlatformClosing();
SDL_Window* Window();
// Gives `window` the icon the program carries, if any (program_icon.cpp).
void GiveWindowTheProgramIcon(SDL_Window* window);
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
// The one way drawing reaches the draw target: on the back buffer the
// command is recorded (draw/draw_list.h) and done when its pixels are
// needed, only where they change; on the window it is drawn at once. 0, or
// -1 when there is nothing to draw on (no run, no back buffer, no window
// surface to draw in).
int DrawOnTarget(const DrawCommand& command);
// What was drawn on the window (-4) since it was last on the screen goes
// there (ProcessMessage does this first, and a change of draw target).
void ShowDrawingOnWindow();
// The window must be repainted: while the window itself is the draw
// target it shows what it showed (the last frame with the drawing on it
// since), else the back buffer as it stands.
void RepaintWindow();
// The areas of the back buffer changed since they were last shown, and
// their being shown.
const ChangedAreas& UnsentChanges();
void ChangesSent();
// The pictures were reloaded: a handle may draw other pixels now.
void PicturesChanged();

// A public operation called while the platform is not started: counted
// (the first few logged, where a log is open) and answered with -1.
int RefuseBeforeStart(const char* operation);
// Whether this is the kit's upkeep thread (marked by the thread itself).
bool OnUpkeepThread();
void MarkUpkeepThread();

// Logs `what`, shuts the platform down and ends the process with -1.
[[noreturn]] void FatalExit(const char* what);

// --- input_operations.cpp ----------------------------------------------------

// The run's input module (the Kit's): InitInput starts it with the window
// as its host, and a required set-up step that fails ends the process
// through FatalExit (0, 1 or -1 as InputModule::Start gives them). Without
// a run, InitInput gives -1 and the others do nothing (reads: 0).
int InitInput();
void EndInput();
bool InputStarted();
int RefreshKeyState();
void ReacquireInput();
void TakeInputNotice(const InputNotice& notice);
// The backend a new run's input module uses: the one the settings name, or
// SDL's.
std::shared_ptr<InputDevices> InputDevicesForRun();

// --- message_pump.cpp --------------------------------------------------------

// SDL reads its sources at least every this many pump passes, whatever the
// window system says (WindowSystem::MessagesMayBeWaiting): for what SDL
// times on its own (a focus change held back after a mode change) and
// devices it learns of elsewhere (a joypad plugged in). 8 passes are 133 ms
// at 60 frames a second.
constexpr int kSdlReadAtLeastEvery = 8;
// Reloads every loaded picture from its file in the current screen format;
// handles stay valid.
void ReloadPictures();
bool WindowActive();
// Destroys the window; the pump says -1 from now on.
void CloseWindow();

// --- process_guard.cpp ---------------------------------------------------------

// What every way into the kit does first, before it opens anything: the
// standard descriptors and the end signals (os/os.h).
void PrepareProcess();

// --- back_buffer.cpp -----------------------------------------------------------

SDL_Surface* WindowSurface();
// The window surface when we can draw into it directly, or null.
SDL_Surface* UsableWindowSurface();
// Moves the back buffer into the window's surface or a buffer of our own.
void PlaceBackBuffer(bool window_allowed = true);
// Shows the whole back buffer in the window (the window system's own way
// where it has one).
void ShowBackBuffer();
// Shows a paced frame through SDL's window surface: its changes only, and
// nothing when it changed nothing (the whole now and then).
void ShowBackBufferChanges();
// Destroys the window, keeping the back buffer's content in a buffer of ours.
void DestroyWindow();
// Allocates the back buffer in `layout`, black.
bool MakeBackBuffer(PixelLayout layout);

// --- frame_pacing.cpp ----------------------------------------------------------

// Reads the refresh rate of the display the window is on.
// `reported_hz`: the rate the window system reported with a mode change,
// kNoRateReported when it reported the mode without one (SDL's own rate is
// then the old mode's), 0 to ask SDL.
constexpr int kNoRateReported = -1;
void ReadRefreshRate(int reported_hz = 0);

}  // namespace kit
