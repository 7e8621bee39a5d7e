// Programs on the kit as their authors may write them, for tests of the
// process's life. The argument picks one:
//   fork-child-exits  starts, forks a child whose exec fails and which then
//                     calls exit(127) (the usual fork-and-exec), then plays
//                     60 frames and ends with EndPlatform. Exits 0 when the
//                     child exited 127 and every frame's ProcessMessage said
//                     0; otherwise 3 (no start), 4 (a frame said -1) or 5.
//   never-pumps       starts and draws and presents frames for ever without
//                     ever calling ProcessMessage.
//   pumps             plays frames until ProcessMessage says -1, then ends
//                     with EndPlatform and exits 0.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <actionkit.h>

namespace {

int ForkChildExits() {
  const pid_t child = ::fork();
  if (child < 0) return 5;
  if (child == 0) {
    ::execl("/nonexistent/helper-program", "helper-program", static_cast<char*>(nullptr));
    std::exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (int frame = 0; frame < 60; ++frame) {
    if (ProcessMessage() != 0) return 4;
    DrawRect(0, 0, 640, 480, MakeColor(0, 0, frame * 4), 1);
    PresentFrame();
  }
  EndPlatform();
  return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? 0 : 5;
}

[[noreturn]] void NeverPumps() {
  for (int frame = 0;; ++frame) {
    DrawRect(0, 0, 640, 480, MakeColor(frame % 256, 0, 0), 1);
    PresentFrame();
  }
}

int Pumps() {
  for (int frame = 0; ProcessMessage() == 0; ++frame) {
    DrawRect(0, 0, 640, 480, MakeColor(0, frame % 256, 0), 1);
    PresentFrame();
  }
  EndPlatform();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ChangeWindowMode(1);
  if (InitPlatform() != 0) return 3;
  SetDrawTarget(kDrawTargetBackBuffer);
  if (std::strcmp(argv[1], "fork-child-exits") == 0) return ForkChildExits();
  if (std::strcmp(argv[1], "never-pumps") == 0) NeverPumps();
  if (std::strcmp(argv[1], "pumps") == 0) return Pumps();
  return 2;
}
