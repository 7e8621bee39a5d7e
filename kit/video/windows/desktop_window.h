// The game's window on the Windows desktop, around SDL's windows driver:
// the window class named after the program, DPI awareness, the input
// method and the vertical-blank wait (the decisions are in
// os/windows/desktop.h). Called by the Windows window system and its
// preflight (windows_window_system.cpp) at these points:
//
//   BeginWindowsDesktop(name)    before SDL's video starts
//   EndWindowsDesktop()          once SDL's video has started (or failed to)
//   WindowsWindowMade(window)    once the window exists
//   WindowsFocusGained()         whenever the window gains the focus
//   ChooseWindowsVerticalBlank() before a frame is paced (it chooses again
//                                only when the refresh period changed)
//   WaitForWindowsVerticalBlank()
//                                in PresentFrame, before the frame is shown
//   WindowsWindowClosing()       before the window is destroyed
#pragma once

#include <cstdint>

#include "os/windows/desktop.h"

namespace kit {

// Declares per-monitor DPI awareness and registers the window class `name`
// with SDL, which makes its windows of that class from then on. False when
// the class could not be registered (logged).
bool BeginWindowsDesktop(const char* name);
// Turns the input method off for `window` and logs its DPI awareness.
void WindowsWindowMade(WindowHandle window);
void WindowsFocusGained();
// Chooses between the real vertical blank and the caller's timer for a
// refresh period of `refresh_ns`, and logs the choice.
void ChooseWindowsVerticalBlank(std::int64_t refresh_ns);
// True when it waited for the real vertical blank; false when the caller
// must wait on its timer.
bool WaitForWindowsVerticalBlank();
// Turns the input method back on for the window.
void WindowsWindowClosing();
// Gives up this side's hold on the window class: SDL's windows driver,
// when its video started, holds it too and unregisters it when its video
// stops; otherwise it goes now.
void EndWindowsDesktop();

// Tests put a stand-in for the system's calls (null: the system's own).
void SetDesktopCallsForTesting(DesktopCalls* calls);

}  // namespace kit
