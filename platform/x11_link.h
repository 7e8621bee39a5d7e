// The kit's own dealings with Xlib, beside SDL's: an X error handler that
// knows the game's window.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace kit {

// --- the game's window on SDL's connection ----------------------------------------

// Installs an X error handler for `display` (SDL's connection) that treats
// errors about `window` (BadWindow or BadDrawable on its id), and every error
// once the window is gone, as the window having been destroyed by someone
// else; other errors on our window are logged and ignored, and any other
// error on `display` is kept for TakeXError. Errors on other connections go
// to the handler that was there before.
void WatchXWindow(Display* display, unsigned long window);
// Flushes what is pending on the watched connection (so its errors arrive
// here), then puts the previous handler back. Safe when nothing is watched.
void UnwatchXWindow();
// An X event SDL passed on: a DestroyNotify for the watched window marks it
// lost at once, before any request on it can fail.
void NoteXEvent(const XEvent& event);
// Whether the watched window was destroyed by another program.
bool XWindowLost();
// The first error not about the window since the last call, described; empty
// when there was none.
std::string TakeXError();

}  // namespace kit
