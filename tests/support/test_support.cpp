#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/kit_test_hooks.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Every test process gets a runtime folder of its own, which also holds the
// kit's second-copy lock when the kit runs in the test process, so tests
// running in parallel never meet on it unless they mean to. (A game started
// as a process of its own keeps the lock in the user's folder, keyed by the
// test's private X display.)
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    std::string pattern = (fs::temp_directory_path() / "actiondemo-runtime-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    kit::UseInstanceLockFolder(path_.string());
  }
  ~PrivateRuntimeDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

 private:
  fs::path path_;
};

const PrivateRuntimeDir private_runtime_dir;

}  // namespace

fs::path SourceDir() { return ACTIONDEMO_SOURCE_DIR; }
fs::path TestDataDir() { return ACTIONDEMO_TESTDATA_DIR; }
fs::path GamePath() { return ACTIONDEMO_GAME_PATH; }

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "actiondemo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only folders behind; open them up before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ScopedChdir::ScopedChdir(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
ScopedChdir::~ScopedChdir() {
  std::error_code ignored;
  fs::current_path(old_, ignored);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

namespace {

// The runtime folder's path, once it is private as a runtime folder must be.
std::string MadePrivate(const TempDir& dir) {
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  return dir.path().string();
}

}  // namespace

OffscreenKitFolders::OffscreenKitFolders()
    : runtime_env_("XDG_RUNTIME_DIR", MadePrivate(runtime_)), chdir_(work_.path()) {}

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
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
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
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(5));
  }
}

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

bool ChildProcess::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

void ChildProcess::Signal(int sig) {
  if (Running()) ::kill(pid_, sig);
}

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
    const bool up = WaitUntil([&] { return fs::exists(socket) || !server->Running(); }, std::chrono::seconds(10));
    if (up && server->Running()) {
      display_number_ = n;
      server_ = std::move(server);
      return;
    }
  }
}

XvfbServer::~XvfbServer() { Kill(); }

void XvfbServer::Kill() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  if (!server_->Wait(std::chrono::seconds(5))) server_->Signal(SIGKILL);
  server_.reset();
}

WestonServer::WestonServer(const std::string& x_display, const fs::path& runtime_dir, const std::string& config,
                           int outputs)
    : runtime_dir_(runtime_dir) {
  WriteFile(runtime_dir_ / "weston.ini", config);
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket(),
                               "--output-count=" + std::to_string(outputs), "--idle-time=0",
                               "--config=" + (runtime_dir_ / "weston.ini").string(),
                               "--log=" + (runtime_dir_ / "weston.log").string()},
      ChildProcess::Options{{},
                            {{"DISPLAY", x_display},
                             {"XDG_RUNTIME_DIR", runtime_dir_.string()},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"WAYLAND_SOCKET", std::nullopt}},
                            /*quiet=*/true});
  // The socket is made once the outputs are up; clients may connect from then on.
  const fs::path socket_path = runtime_dir_ / socket();
  WaitUntil([&] { return fs::exists(socket_path) || !process_->Running(); }, std::chrono::seconds(20));
  ok_ = process_->Running() && fs::exists(socket_path);
}

WestonServer::~WestonServer() {
  if (!process_) return;
  process_->Signal(SIGTERM);
  if (!process_->Wait(std::chrono::seconds(5))) process_->Signal(SIGKILL);
}

std::string WestonServer::Log() const { return ReadFile(runtime_dir_ / "weston.log"); }

std::vector<std::string> LogLines(const fs::path& log_file) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(log_file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) line = line.substr(colon + 1);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

bool LogContains(const fs::path& log_file, const std::string& needle) {
  return ReadFile(log_file).find(needle) != std::string::npos;
}

::testing::AssertionResult LogEndsWithEmptyMemoryReport(const fs::path& log_file) {
  const std::string text = ReadFile(log_file);
  static const std::regex report("(^|\r\n)[0-9]+:Alloc memory dump\r\n[0-9]+:\tTotal size:0\\(0\\.000kb\\)  Alloc num:0\r\n$");
  if (std::regex_search(text, report)) return ::testing::AssertionSuccess();
  const std::size_t tail = text.size() > 160 ? text.size() - 160 : 0;
  return ::testing::AssertionFailure() << log_file << " does not end with the empty memory report; it ends with:\n"
                                       << ::testing::PrintToString(text.substr(tail));
}

}  // namespace testing_support
