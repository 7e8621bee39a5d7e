// The game's window on a web page: the canvas SDL draws in (Module.canvas),
// whether the game may run (the page shown and the canvas focused), and the
// wait for the browser's next animation frame.
#include <emscripten.h>

#include "video/window_parts.h"

namespace kit {
namespace {

// The page is inactive when hidden (another tab, minimised) or when the
// canvas has not got the keyboard: another element of the page has it, or
// the browser window itself is in the background.
EM_JS(int, PageShownAndCanvasFocused, (), {
  var canvas = Module["canvas"];
  return !document.hidden && document.hasFocus() && canvas !== undefined && document.activeElement === canvas;
});

// A hidden page gets no animation frames: the game then waits here until
// it is shown again, as it would in the inactive-window wait.
EM_ASYNC_JS(void, NextAnimationFrame, (), {
  await new Promise(function(resolve) { requestAnimationFrame(resolve); });
});

}  // namespace

bool WebPageActive() { return PageShownAndCanvasFocused() != 0; }

void WaitForAnimationFrame() { NextAnimationFrame(); }

}  // namespace kit
