/*
 * Starts weston in a private runtime folder, waits for its socket to appear, and tears both down
 * again. The constructor writes the configuration before forking, and stores the pid only once the
 * socket exists, so a stored pid means clients can be started. ClientEnvironment hands them the
 * same folder and socket name. The destructor ends weston before it deletes the folder.
 */
#include "compositor.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "child_process.h"

namespace perf {
namespace {

constexpr const char* kSocket = "wayland-actiondemo-bench";

// A still desktop: no animations, no screen lock, one 1024x768 output.
constexpr const char* kConfig =
    "[core]\nidle-time=0\n\n"
    "[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\nfocus-animation=none\nlocking=false\n\n"
    "[output]\nname=screen0\nmode=1024x768\n";

}  // namespace

NestedWeston::NestedWeston() {
  char folder[] = "/tmp/actiondemo-bench-wayland-XXXXXX";
  if (mkdtemp(folder) == nullptr) return;
  runtime_ = folder;
  chmod(folder, 0700);
  const std::string config = runtime_ + "/weston.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // weston reads it.
  std::ofstream(config) << kConfig;
  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // Keeps weston from picking up a Wayland session inherited from the caller.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    const std::string socket = std::string("--socket=") + kSocket;
    const std::string config_arg = "--config=" + config;
    const std::string log_arg = "--log=" + runtime_ + "/weston.log";
    execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", socket.c_str(), "--idle-time=0",
           config_arg.c_str(), log_arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string socket_path = runtime_ + "/" + kSocket;
  for (int i = 0; i < 2000; ++i) {
    if (std::filesystem::exists(socket_path)) {
      pid_ = pid;
      return;
    }
    // Weston ended early: this call has reaped it, and pid_ stays -1.
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    SleepNs(10'000'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

NestedWeston::~NestedWeston() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Up to 500 waits of 10 ms, 5 s in all, for weston to end by itself.
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) != pid_; ++i) SleepNs(10'000'000);
    if (kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ec;
  // Runs after a failed start too; the error code keeps remove_all from throwing in a destructor.
  if (!runtime_.empty()) std::filesystem::remove_all(runtime_, ec);
}

std::vector<std::pair<std::string, std::string>> NestedWeston::ClientEnvironment() const {
  return {{"XDG_RUNTIME_DIR", runtime_}, {"WAYLAND_DISPLAY", kSocket}, {"SDL_VIDEODRIVER", "wayland"}};
}

}  // namespace perf
