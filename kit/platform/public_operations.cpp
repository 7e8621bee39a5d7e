// The kit's public face: every operation of actionkit.h, each behind one
// prologue that takes the call lock and runs the inactive-window wait
// (MakeColor alone runs without: it reads only the screen's layout). The
// work itself is done by the platform layer's files (kit_internal.h).
#include <string>
#include <thread>

#include "core/app_log.h"
#include "core/call_lock.h"
#include "os/os.h"
#include "pictures/picture_table.h"
#include "platform/kit_internal.h"
#include "platform/kit_settings.h"
#include <actionkit.h>

namespace kit {
namespace {

// What every operation but MakeColor does first: hold the call lock for the
// whole call, then wait while the window is inactive (unless `wait` is
// false: the shut-down at exit, below).
class Prologue {
 public:
  explicit Prologue(bool wait = true) : guard_(TheCallLock()) {
    if (wait) WaitWhileInactive();
  }

 private:
  CallGuard guard_;
};

// The longest program name taken: a window title and a lock name both hold
// it easily.
constexpr std::size_t kLongestProgramName = 64;

}  // namespace

int ShutDownPlatform(bool wait_while_inactive) {
  std::thread upkeep;
  {
    Prologue call(wait_while_inactive);
    if (!StopPlatform(&upkeep)) return 0;
  }
  // Joined outside the lock: the thread may be waiting for it. It was told
  // to stop and does nothing more.
  if (upkeep.joinable()) upkeep.join();
  RestoreEndSignalHandlers();
  return 0;
}

}  // namespace kit

using namespace kit;

int SetProgramName(const char* name) {
  Prologue call;
  if (PlatformStarted() || name == nullptr || name[0] == '\0') return -1;
  const std::string text(name);
  if (text.size() > kLongestProgramName) return -1;
  Settings().program_name = text;
  return 0;
}

// Full screen is never used: the kit always runs in a window, whatever
// `windowed` asks for.
int ChangeWindowMode(int windowed) {
  Prologue call;
  // The game's first call: the earliest point signals can be taken.
  PrepareProcess();
  return 0;
}

int InitPlatform() {
  Prologue call;
  return StartPlatform();
}

int EndPlatform() { return ShutDownPlatform(/*wait_while_inactive=*/true); }

int ProcessMessage() {
  Prologue call;
  return PumpMessages();
}

int LoadImageTiles(const char* file, int count, int across, int down, int width, int height, ImageHandle* handles) {
  Prologue call;
  // Pictures may be loaded before InitPlatform, when no log is open yet: a
  // failure then is told on standard error.
  LogOrStandardError tell;
  return LoadPictureTiles(file, count, across, down, width, height, ScreenLayout(), handles);
}

int SetDrawTarget(int target) {
  Prologue call;
  return ChooseDrawTarget(target);
}

int ClearDrawTarget() {
  Prologue call;
  return DrawOnTarget(DrawCommand::Clear());
}

int DrawImage(int x, int y, ImageHandle handle, int flag) {
  Prologue call;
  return DrawTileAt(x, y, handle, flag);
}

int DrawRect(int x1, int y1, int x2, int y2, ColorValue color, int fill) {
  Prologue call;
  return DrawRectangle(x1, y1, x2, y2, color, fill);
}

ColorValue MakeColor(int r, int g, int b) { return PackColor(ScreenLayout(), r, g, b); }

int PresentFrame() {
  Prologue call;
  return ShowFrame();
}

PadState GetPadState(int source) {
  Prologue call;
  return PadStateOf(source);
}

int CheckKey(int code) {
  Prologue call;
  return KeyHeld(code);
}
