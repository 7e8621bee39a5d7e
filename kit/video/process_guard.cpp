// What the process is guarded by while the kit runs: the standard
// descriptors and end signals (os/os.h) taken care of before anything is
// opened, and the handler for a lost X connection.
#include <X11/Xlib.h>

#include <cstdlib>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "video/kit_internal.h"
#include "os/os.h"
#include "video/window_parts.h"
#include <actionkit.h>

namespace kit {
namespace {

// Xlib calls this when the X server goes away and ends the process if it
// returns. Nothing of the window system can be used any more: write the
// log's last lines and leave with -1 instead of Xlib's plain exit.
extern "C" int OnXConnectionLost(Display*) {
  LogWrite("Fatal: the connection to the X server was lost\n");
  LogAllocDump();
  LogStop();
  std::_Exit(-1);
}

}  // namespace

// What every way into the kit does first, before it opens anything.
void PrepareProcess() {
  OpenMissingStandardDescriptors();
  // Installed before anything else at start-up, so a signal taken before
  // the window exists is kept and answered by the first ProcessMessage;
  // restored only after the log's last line.
  InstallEndSignalHandlers();
}

void InstallXConnectionLossHandler() { XSetIOErrorHandler(OnXConnectionLost); }

}  // namespace kit
