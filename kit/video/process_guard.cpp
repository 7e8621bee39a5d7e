// What the process is guarded by while the kit runs: the end signals
// (interrupt, terminate, hang-up) that end the game as closing its window
// does, broken pipes ignored, and the handler for a lost X connection.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "video/kit_internal.h"
#include "video/platform_state.h"
#include "video/window_parts.h"
#include <actionkit.h>

namespace kit {
namespace {

volatile std::sig_atomic_t g_end_signal = 0;

extern "C" void OnEndSignal(int) { g_end_signal = 1; }

// Xlib calls this when the X server goes away and ends the process if it
// returns. Nothing of the window system can be used any more: write the
// log's last lines and leave with -1 instead of Xlib's plain exit.
extern "C" int OnXConnectionLost(Display*) {
  LogWrite("Fatal: the connection to the X server was lost\n");
  LogAllocDump();
  LogStop();
  std::_Exit(-1);
}

PlatformState& State() { return ThePlatformState(); }

}  // namespace

// Interrupt, terminate and hang-up (the terminal closed) end the game as
// closing its window does. Installed before anything else at start-up, so
// a signal taken before the window exists is kept and answered by the first
// ProcessMessage; restored only after the log's last line. Broken pipes are
// ignored meanwhile: a closed reader of standard error (`| head`) or a
// vanished X server then shows as a failed write, not the end of the process.
void InstallSignalHandlers() {
  PlatformState& g = State();
  if (g.signals_installed) return;  // a signal taken since must not be forgotten
  g_end_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g.old_int);
  sigaction(SIGTERM, &action, &g.old_term);
  // Started under nohup, hang-ups stay ignored.
  sigaction(SIGHUP, nullptr, &g.old_hup);
  if (g.old_hup.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &g.old_pipe);
  g.signals_installed = true;
}

void RestoreSignalHandlers() {
  PlatformState& g = State();
  if (!g.signals_installed) return;
  sigaction(SIGINT, &g.old_int, nullptr);
  sigaction(SIGTERM, &g.old_term, nullptr);
  sigaction(SIGHUP, &g.old_hup, nullptr);
  sigaction(SIGPIPE, &g.old_pipe, nullptr);
  g.signals_installed = false;
}

// What every way into the kit does first, before it opens anything.
void PrepareProcess() {
  OpenMissingStandardDescriptors();
  InstallSignalHandlers();
}

bool EndSignalTaken() { return g_end_signal != 0; }

void InstallXConnectionLossHandler() { XSetIOErrorHandler(OnXConnectionLost); }

}  // namespace kit
