// The Kit's members and their release; see kit_state.h.
#include "video/kit_state.h"

#include "core/refusals.h"
#include "input/pad_state.h"
#include "pictures/picture_table.h"
#include "video/window_parts.h"

namespace kit {
namespace {

// Plain pointers: nothing here has a destructor to run at process exit.
Kit* g_kit = nullptr;
bool g_kit_releasing = false;

}  // namespace

LogSession::~LogSession() {
  if (!start_dir.empty() && !ChangeDirectory(start_dir)) {
    LogPrintf("The working directory %s could not be restored\n", start_dir.c_str());
  }
  LogRefusalCounts();
  LogWrite("Platform shut down\n");
  LogAllocDump();
  LogStop();
}

VideoSession::~VideoSession() {
  StopEventIntake(intake);
  if (sdl_up) SDL_Quit();
}

WindowHold::~WindowHold() {
  if (TheKit()->video.sdl_up) {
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

PicturesHold::~PicturesHold() { ReleasePictures(); }

InputHold::~InputHold() { EndInput(); }

void UpkeepThread::Stop() {
  std::lock_guard stop_lock(signal->mutex);
  signal->stop = true;
  signal->wake.notify_all();
}

UpkeepThread::~UpkeepThread() {
  Stop();
  if (thread.joinable()) thread.detach();
}

Kit* TheKit() { return g_kit; }

Kit& MakeKit() {
  g_kit = new Kit;
  return *g_kit;
}

bool ReleaseKit() {
  if (g_kit_releasing) return false;
  g_kit_releasing = true;
  PlatformState& g = ThePlatformState();
  g.closing = true;
  if (g_kit == nullptr) g_kit = new Kit;  // nothing of its own; the modules' release and the log's end
  delete g_kit;
  g_kit = nullptr;
  g.started = false;
  g.ended = true;  // no window any more: the pump says -1 until the next start
  g_kit_releasing = false;
  return true;
}

}  // namespace kit
