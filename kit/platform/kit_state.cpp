// The Kit's members and their release (see kit_state.h), and what the
// platform layer's files ask of the run: its window, its thread, its state
// and the fatal exit.
#include "platform/kit_state.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/refusals.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"

namespace kit {
namespace {

// Plain pointers: nothing here has a destructor to run at process exit.
Kit* g_kit = nullptr;
bool g_kit_releasing = false;

}  // namespace

void EndRunLog(const std::string& start_dir) {
  if (!start_dir.empty() && !ChangeDirectory(start_dir)) {
    LogPrintf("The working directory %s could not be restored\n", start_dir.c_str());
  }
  LogRefusalCounts();
  LogWrite("Platform shut down\n");
  LogAllocDump();
  LogStop();
}

LogSession::~LogSession() { EndRunLog(start_dir); }

VideoSession::~VideoSession() {
  StopEventIntake(intake);
  if (sdl_up) SDL_Quit();
}

WindowHold::~WindowHold() {
  if (sdl_up != nullptr && *sdl_up) {
    SDL_StartTextInput();
    SDL_EnableScreenSaver();
  }
  if (window) {
    // Close the window ourselves and let the last messages through.
    DestroyWindow();
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
    }
  }
  cursor.reset();
}

Kit::~Kit() {
  input.End();
  ReleasePictures();
}

void UpkeepThread::Stop() { signal->stop.Raise(); }

UpkeepThread::~UpkeepThread() {
  Stop();
  if (thread.joinable()) thread.detach();
}

bool OnWindowThread() {
  const Kit* kit = TheKit();
  return kit != nullptr && kit->run.window_thread == std::this_thread::get_id();
}

bool PlatformStarted() { return TheLifecycle().started; }

bool PlatformEnded() { return TheLifecycle().ended; }

namespace {
thread_local bool t_upkeep_thread = false;
}  // namespace

void MarkUpkeepThread() { t_upkeep_thread = true; }

bool OnUpkeepThread() { return t_upkeep_thread; }

bool PlatformClosing() { return TheLifecycle().closing; }

SDL_Window* Window() {
  Kit* kit = TheKit();
  return kit != nullptr ? kit->window.window.get() : nullptr;
}

[[noreturn]] void FatalExit(const char* what) {
  LogPrintf("Fatal: %s\n", what);
  // A failure inside the shut-down steps below ends at once, with the report.
  static std::atomic<bool> ending = false;
  if (ending.exchange(true)) {
    LogAllocDump();
    std::_Exit(-1);
  }
  // The process ends inside the steps that opened these levels.
  LogResetNesting();
  // Everything released in the shut-down order, the log closed last; the
  // upkeep thread may be waiting for the lock this thread holds, so it is
  // left to the process exit rather than joined. A failure inside the
  // release itself (the Kit is being destroyed already) closes the log.
  if (!ReleaseKit()) EndRunLog({});
  // Not std::exit: the destructors of static objects would run, the call
  // lock's among them, and destroying a condition variable a thread waits
  // on (the upkeep thread, at the lock) never returns. Every log line is
  // already in its file (each write closes it); only stdio may hold
  // something back.
  std::fflush(nullptr);
  std::_Exit(-1);
}

Lifecycle& TheLifecycle() {
  static auto* lifecycle = new Lifecycle;  // never destroyed: used at exit
  return *lifecycle;
}

RunState& Run() { return TheKit()->run; }

KitSettings& Settings() {
  static KitSettings settings;
  return settings;
}

Kit* TheKit() { return g_kit; }

Kit& MakeKit() {
  g_kit = new Kit(InputDevicesForRun());
  return *g_kit;
}

bool ReleaseKit() {
  if (g_kit_releasing) return false;
  g_kit_releasing = true;
  Lifecycle& g = TheLifecycle();
  g.closing = true;
  if (g_kit != nullptr) {
    delete g_kit;
    g_kit = nullptr;
  } else {
    // No run (a fatal exit before any start): the pictures loaded meanwhile
    // are released and the log ended, as a run's end does.
    ReleasePictures();
    EndRunLog({});
  }
  g.started = false;
  g.ended = true;  // no window any more: the pump says -1 until the next start
  g.closing = false;
  g_kit_releasing = false;
  return true;
}

}  // namespace kit
