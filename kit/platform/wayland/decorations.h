// Which decorations (title bar, buttons, border) a window on SDL's Wayland
// driver has, told in the log so that a bare window is explained: SDL asks
// the compositor for server-side ones where it offers them
// (xdg-decoration; sway, KWin) and otherwise has libdecor draw them (GNOME),
// which can only do so through one of its plugins.
#pragma once

#include <string>

namespace kit {

// The description of the shown window's decorations, after SDL's choice:
// `server_offer` is whether the compositor offers server-side ones.
std::string DescribeDecorations(bool server_offer);

}  // namespace kit
