// The game's window on a web page: the canvas SDL draws in (Module.canvas),
// whether the game may run (the page shown and the canvas focused), and the
// wait for the browser's next animation frame, which paces frames there.
#include <emscripten.h>

#include "platform/window_system.h"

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

class WebPage final : public WindowSystem {
 public:
  using WindowSystem::WindowSystem;
  bool Active(Uint32) override { return PageShownAndCanvasFocused() != 0; }
  // Gives the browser control until its next animation frame, its vertical
  // blank (Asyncify unwinds the game's stack and resumes it then).
  bool WaitForVerticalBlank(std::int64_t) override {
    NextAnimationFrame();
    return true;
  }
};

// A page has no threads, and the upkeep pass has nothing to do for this
// game (off the window's thread ProcessMessage dispatches nothing): the
// frame loop, which gives the browser control at every PresentFrame, stands
// in for it. The canvas keeps its components as X8B8G8R8. The page scales
// the canvas to the browser's window, so a small screen (a phone's) is
// played on.
constexpr WindowSystemEntry kTable[] = {
    {nullptr, kReportsFocus | kConvertsSurface | kScaledToFit, [](unsigned flags) -> std::unique_ptr<WindowSystem> {
       return std::make_unique<WebPage>(flags);
     }},
};

}  // namespace

extern const PlatformWindowing kThisPlatformWindowing{kTable, nullptr};

}  // namespace kit
