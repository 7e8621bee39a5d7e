// Child processes and the servers tests start (Xvfb, weston): Linux only.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/support/test_support.h"

// After the test headers: Xlib's macros (None) would break them.
#include <X11/Xlib.h>

namespace testing_support {

namespace fs = std::filesystem;

::testing::AssertionResult RunUnprivileged(const std::vector<fs::path>& owned, const std::function<void()>& body) {
  // Pending stdio output would be copied into the child by fork and written twice, once by each
  // process, so it goes out first.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Only root can give the files away and change user. Under any other user the body runs as
    // that user and ownership stays as it is.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      // The child leaves with _exit throughout, so the exit handlers and static destructors
      // inherited from the test process do not run a second time.
      if (nobody == nullptr) ::_exit(125);
      std::error_code ignored;
      for (const fs::path& path : owned) {
        // lchown changes a symbolic link itself, not its target, so a link inside the tree does
        // not hand over a file elsewhere. The path itself comes first, then what lies below it.
        if (::lchown(path.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ::_exit(124);
        for (auto it = fs::recursive_directory_iterator(path, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored)) {
          if (::lchown(it->path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) ::_exit(124);
        }
      }
      // The user id must go last: once it is dropped, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
        ::_exit(123);
      }
    }
    body();
    // _exit does not flush stdio, so the messages of failed expectations would be lost without
    // this. The failures are recorded only in the child's copy of the test state; the parent
    // learns of them from exit code 1.
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  // A signal handled by the test may interrupt the wait; only that case is tried again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  if (WIFEXITED(status)) {
    return ::testing::AssertionFailure() << "the unprivileged child ended with " << WEXITSTATUS(status)
                                         << " (1: a failed expectation; 123-125: could not become nobody)";
  }
  return ::testing::AssertionFailure() << "the unprivileged child was killed by signal " << WTERMSIG(status);
}

// The pointers in args lead into argv's strings, which need to live only until execvp, and the
// list ends with the null pointer execvp requires. A child that fails before the program starts
// ends with 126 (directory or error file) or 127 (exec), so such failures show up in Wait and not
// as an exception.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Never outlive the test: a crashed test must not leave a server behind
    // holding CTest's output pipes open.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    // The directory changes before the error file is opened and the program is looked up, so
    // relative paths for both count from options.cwd.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    // An entry without a value removes the variable. The changes come before execvp, which
    // therefore searches a PATH given here.
    for (const auto& [name, value] : options.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, STDIN_FILENO);
      if (options.quiet) {
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
      }
    }
    // This follows the quiet redirection on purpose: with both set, stdout is discarded while
    // stderr still reaches the file.
    if (!options.error_file.empty()) {
      const int error = ::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (error < 0 || ::dup2(error, STDERR_FILENO) < 0) ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

// Running collects the status if the child has already ended. Otherwise the child is killed, and
// Wait collects it so that no zombie stays behind.
ChildProcess::~ChildProcess() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

// Gives the exit code, or the negated signal number for a killed child, for example -9 after
// SIGKILL, and nothing when the time runs out. A child can be collected only once, so the result
// is kept in status_ and later calls answer from it.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  WaitUntil(
      [&] {
        int raw = 0;
        pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
          status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
          return true;
        }
        return false;
      },
      timeout);
  return status_;
}

// A zero timeout makes this a single poll; it relies on WaitUntil trying its condition at least
// once. A child found ended is collected here, so even this query may set status_.
bool ChildProcess::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::Signal(int sig) {
  // Once a child is collected, its process id may belong to another process. Until then the id
  // stays reserved, so checking first keeps the signal from hitting a stranger.
  if (Running()) ::kill(pid_, sig);
}

namespace {

// The process an X server's lock file names (the server writes its process
// id there), or -1.
pid_t LockHolder(const std::string& lock) {
  std::FILE* file = std::fopen(lock.c_str(), "r");
  if (file == nullptr) return -1;
  long pid = -1;
  // %ld skips the blanks that pad the number. A file still empty gives -1, which matches no
  // started server.
  if (std::fscanf(file, "%ld", &pid) != 1) pid = -1;
  std::fclose(file);
  return static_cast<pid_t>(pid);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, int depth, std::vector<std::string> extra_args) {
  // Display numbers from a range tests own; the lock file Xvfb makes tells
  // which are taken. Several test processes may race for one: Xvfb refuses
  // a taken display and we move on.
  for (int n = 40 + (::getpid() % 200); n < 400; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists(lock) || fs::exists(socket)) continue;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::vector<std::string> args{"Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp",
                                  "-noreset"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    auto server = std::make_unique<ChildProcess>(args, ChildProcess::Options{{}, {}, /*quiet=*/true});
    // Watching for the server's end as well means a refused display is given up at once and not
    // after ten seconds. A server that is not kept is killed when the unique_ptr leaves scope,
    // before the next number is tried.
    const bool up = WaitUntil([&] { return fs::exists(socket) || !server->Running(); }, std::chrono::seconds(10));
    // The display is ours only when the lock names our server: one that
    // lost the race for it may not have ended yet when the winner's
    // socket appears, and the winner goes with its own test.
    if (up && server->Running() && LockHolder(lock) == server->pid()) {
      display_number_ = n;
      server_ = std::move(server);
      return;
    }
  }
}

XvfbServer::~XvfbServer() { Kill(); }

pid_t XvfbServer::pid() const { return server_ ? server_->pid() : -1; }

// SIGTERM gives the server the chance to remove its lock and socket; SIGKILL follows after five
// seconds. Resetting server_ collects the process and makes a second call, such as the
// destructor's, do nothing.
void XvfbServer::Kill() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  if (!server_->Wait(std::chrono::seconds(5))) server_->Signal(SIGKILL);
  server_.reset();
}

namespace {

// The dummy driver's modes, as Modelines (VESA timings).
constexpr const char* kXorgConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 32768
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1024x768_60" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600_60" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
  Modeline "640x480_60" 25.175 640 656 752 800 480 490 492 525 -hsync -vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1024x768_60" "800x600_60" "640x480_60"
    Virtual 1024 768
  EndSubSection
EndSection
)";

}  // namespace

XorgWithWindowManager::XorgWithWindowManager() {
  WriteFile(dir_.path() / "xorg.conf", kXorgConfig);
  // These numbers begin where XvfbServer's end at 399, so the two kinds of server never compete
  // for a display.
  for (int n = 400 + (::getpid() % 150); n < 600; ++n) {
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (fs::exists(lock) || fs::exists(socket)) continue;
    auto server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xorg", ":" + std::to_string(n), "-config", (dir_.path() / "xorg.conf").string(),
                                 "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts", "-logfile",
                                 (dir_.path() / "Xorg.log").string()},
        ChildProcess::Options{{}, {}, /*quiet=*/true});
    const bool up = WaitUntil([&] { return fs::exists(socket) || !server->Running(); }, std::chrono::seconds(20));
    if (up && server->Running()) {
      display_number_ = n;
      server_ = std::move(server);
      break;
    }
  }
  if (display_number_ < 0) return;
  // The window manager stays in a local variable until it is known to manage the screen. On an
  // early return it is killed and window_manager_ stays null, which why() reports.
  auto window_manager = std::make_unique<ChildProcess>(
      std::vector<std::string>{"openbox", "--sm-disable"},
      ChildProcess::Options{{}, {{"DISPLAY", display()}}, /*quiet=*/true});
  // openbox owns the screen's WM_S0 selection once it manages windows.
  Display* x = XOpenDisplay(display().c_str());
  if (x == nullptr) return;
  const Atom selection = XInternAtom(x, "WM_S0", False);
  // The owner is 0 as long as nobody holds the selection. A window manager that ends early also
  // stops the wait, hence the second check of Running below.
  const bool managing =
      WaitUntil([&] { return XGetSelectionOwner(x, selection) != 0 || !window_manager->Running(); },
                std::chrono::seconds(20));
  XCloseDisplay(x);
  if (managing && window_manager->Running()) window_manager_ = std::move(window_manager);
}

XorgWithWindowManager::~XorgWithWindowManager() {
  // The window manager goes first, while its display still exists.
  for (auto* process : {&window_manager_, &server_}) {
    if (!*process) continue;
    (*process)->Signal(SIGTERM);
    if (!(*process)->Wait(std::chrono::seconds(5))) (*process)->Signal(SIGKILL);
    process->reset();
  }
}

// An empty answer means both processes came up in the constructor. The server's log is read from
// dir_, so it is available as long as this object lives.
std::string XorgWithWindowManager::why() const {
  if (display_number_ < 0) return "Xorg did not start:\n" + ReadFile(dir_.path() / "Xorg.log");
  return window_manager_ ? "" : "openbox did not start";
}

WestonServer::WestonServer(const std::string& x_display, const fs::path& runtime_dir, const std::string& config,
                           int outputs)
    : runtime_dir_(runtime_dir) {
  WriteFile(runtime_dir_ / "weston.ini", config);
  std::vector<std::string> command{"weston", "--socket=" + socket(), "--idle-time=0",
                                   "--config=" + (runtime_dir_ / "weston.ini").string(),
                                   "--log=" + (runtime_dir_ / "weston.log").string()};
  // Without an X display weston runs headless, and outputs has no effect.
  if (x_display.empty()) {
    command.insert(command.end(), {"--backend=headless-backend.so", "--use-pixman"});
  } else {
    command.insert(command.end(),
                   {"--backend=x11-backend.so", "--use-pixman", "--output-count=" + std::to_string(outputs)});
  }
  // DISPLAY is removed for the headless case, and the Wayland variables in both, so the session
  // the tests themselves run in does not reach weston.
  process_ = std::make_unique<ChildProcess>(
      command,
      ChildProcess::Options{{},
                            {{"DISPLAY", x_display.empty() ? std::nullopt : std::optional<std::string>(x_display)},
                             {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"WAYLAND_SOCKET", std::nullopt}},
                            /*quiet=*/true});
  // The socket is made once the outputs are up; clients may connect from then on.
  const fs::path socket_path = runtime_dir_ / socket();
  WaitUntil([&] { return fs::exists(socket_path) || !process_->Running(); }, std::chrono::seconds(20));
  // The wait also ends on a timeout or when weston quits, so both conditions are checked again.
  ok_ = process_->Running() && fs::exists(socket_path);
}

WestonServer::~WestonServer() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  // After SIGKILL the process is collected by ChildProcess's destructor, when process_ is
  // destroyed.
  if (!process_->Wait(std::chrono::seconds(5))) process_->Signal(SIGKILL);
}

std::string WestonServer::Log() const { return ReadFile(runtime_dir_ / "weston.log"); }

}  // namespace testing_support
