// The compositors of tests/wayland/desktops.h: how each is started, read and
// typed into.
#include "tests/wayland/desktops.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tests/wayland/virtual_keyboard.h"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts headless compositors as child processes, waits until they answer, and carries keys and
// screen pictures between them and a test. Helper tools and the mutter script run through
// PipedProcess, whose pipes carry one request line and one answer line at a time. SwayDesktop
// works through swaymsg, grim and a VirtualKeyboard; MutterDesktop sends each request to a Python
// helper that it keeps running. Both share the runtime folder of WaylandDesktop, where sockets,
// logs and pictures lie. Their constructors do the starting, so ok() has to be checked before
// anything else is asked of them.
bool Root() { return ::geteuid() == 0; }

// What `argv` prints on its standard output, run by the desktop's user
// (nullopt when it failed or took longer than `timeout`).
std::optional<std::string> OutputOf(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::optional<std::string>>& env,
                                    std::chrono::milliseconds timeout = 10s) {
  // The destructor of `process` runs before this function returns and gives the tool up to 2 s to
  // exit, so a file the tool writes is normally complete when the caller opens it.
  PipedProcess process(AsDesktopUser(argv), env);
  std::string all;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::string line = process.ReadLine(left);
    if (line.empty()) break;  // closed (or timed out, seen above next time)
    all += line;
  }
  return all;
}

// A binary PPM (P6, 8 bits) as grim writes it.
OutputPicture ParsePpm(const std::string& bytes) {
  // Malformed or cut-off data gives an empty 0x0 picture, which FindFrame then treats as having no
  // match.
  OutputPicture screen;
  std::istringstream in(bytes);
  std::string magic;
  int max = 0;
  in >> magic >> screen.width >> screen.height >> max;
  if (magic != "P6" || max != 255 || screen.width <= 0 || screen.height <= 0) return {};
  // Exactly one whitespace byte separates the header from the pixels. Skipping more could eat
  // pixel bytes that happen to look like spaces. For "P6\n1024 768\n255\n" the pixels start at
  // byte 16, so the file needs at least 16 + 1024 * 768 * 3 = 2359312 bytes.
  in.get();
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  const std::size_t count = static_cast<std::size_t>(screen.width) * screen.height;
  if (bytes.size() < start + count * 3) return {};
  screen.pixels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + start + i * 3);
    screen.pixels.push_back(Pack(p[0], p[1], p[2]));
  }
  return screen;
}

}  // namespace

// setpriv replaces itself with the command, so the pid the test holds is the command's own and
// signals reach it directly. Without root the arguments come back unchanged.
std::vector<std::string> AsDesktopUser(std::vector<std::string> argv) {
  if (!Root()) return argv;
  // The parent-death signal the child was given goes with the change of
  // user: set it again after it, or a compositor outlives a test that was
  // killed.
  std::vector<std::string> wrapped{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig",
                                   "KILL"};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

// lchown changes a symbolic link itself and not what it points to, so nothing outside the folder
// changes hands. A path that is not a directory is done after the first call.
void GiveToDesktopUser(const fs::path& path) {
  if (!Root()) return;
  if (::lchown(path.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown " + path.string());
  if (!fs::is_directory(path)) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (::lchown(entry.path().c_str(), 65534, 65534) != 0) throw std::runtime_error("chown " + entry.path().string());
  }
}

PipedProcess::PipedProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  int in[2], out[2];
  // Close-on-exec keeps the test's ends out of the child. If the child kept a copy of the write
  // end of its own input, it would not see end of file when the test closes to_. The dup2 copies
  // below do not inherit the flag, so standard input and output survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child: it leads a process group of its own, so that the destructor's kill(-pid_) also
  // reaches what it started. Exit code 127 means the program could not be executed, as in a shell.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    // Changes are made on top of the test's own environment: a value replaces the variable,
    // nullopt removes it, and names not listed are inherited.
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_ = in[1];
  from_ = out[0];
}

// Closing the pipes comes first, because end of file on its input is what lets a waiting child
// finish by itself. It then has 100 * 20 ms = 2 s before its whole group is killed; the last
// waitpid reaps it so that no zombie stays.
PipedProcess::~PipedProcess() {
  ::close(to_);
  ::close(from_);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(20ms);
  }
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
}

// Returns one line with its newline, so a blank line ("\n") differs from a timeout (""). Bytes
// past the newline stay in buffered_ for the next call: after reading "ok\nre" it returns "ok\n"
// and keeps "re". A partial line also stays there on a timeout.
std::string PipedProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::size_t newline = buffered_.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline + 1);
      buffered_.erase(0, newline + 1);
      return line;
    }
    // The time left is worked out anew in each pass, so `timeout` bounds the whole call even when
    // the line arrives in many pieces or signals interrupt the poll.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd fd{from_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char chunk[4096];
    const ssize_t n = ::read(from_, chunk, sizeof chunk);
    // End of file or a read error: what is left comes back without a newline, and the next call
    // returns an empty string.
    if (n <= 0) {
      std::string rest = std::move(buffered_);
      buffered_.clear();
      return rest;
    }
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

// The answer comes back without its newline. A failed write, a timeout and a blank answer
// therefore all look the same: an empty string.
std::string PipedProcess::Ask(const std::string& line, std::chrono::milliseconds timeout) {
  const std::string sent = line + "\n";
  if (::write(to_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return {};
  std::string answer = ReadLine(timeout);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

// Tries places from top to bottom and left to right and returns the first match, comparing colours
// with Near and not exactly. `frame` must hold all kFrameWidth * kFrameHeight pixels, since its
// size is not checked here.
std::optional<Point> FindFrame(const OutputPicture& screen, const Pixels& frame, int scale) {
  const int w = kFrameWidth * scale, h = kFrameHeight * scale;
  // at() does no bounds check, so a picture whose pixel count does not fit its size is turned away
  // first.
  if (screen.pixels.size() != static_cast<std::size_t>(screen.width) * screen.height) return std::nullopt;
  auto same_at = [&](int ox, int oy, int step) {
    for (int y = 0; y < h; y += step) {
      for (int x = 0; x < w; x += step) {
        // Dividing by scale maps a screen pixel back to the frame pixel that covers it: at scale
        // 2, offsets x = 4 and x = 5 both compare with frame column 2.
        if (!Near(screen.at(ox + x, oy + y), frame[(y / scale) * kFrameWidth + x / scale])) return false;
      }
    }
    return true;
  };
  // A 1024x768 screen at scale 1 has 385 * 289 = 111265 places. The coarse pass looks at no more
  // than 40 * 30 = 1200 pixels of each, against 307200 for the full one.
  for (int oy = 0; oy + h <= screen.height; ++oy) {
    for (int ox = 0; ox + w <= screen.width; ++ox) {
      // A coarse grid first rules out almost every place at once.
      if (same_at(ox, oy, 16) && same_at(ox, oy, 1)) return Point{ox, oy};
    }
  }
  return std::nullopt;
}

// Takes the top-left pixel of each scale x scale block: with origin (10, 20) and scale 2, frame
// pixel (3, 4) is read from screen pixel (16, 28). The result is empty when the frame would reach
// past the right or bottom edge.
Pixels FrameAt(const OutputPicture& screen, Point origin, int scale) {
  Pixels frame;
  if (origin.x + kFrameWidth * scale > screen.width || origin.y + kFrameHeight * scale > screen.height) return frame;
  frame.reserve(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) frame.push_back(screen.at(origin.x + x * scale, origin.y + y * scale));
  }
  return frame;
}

WaylandDesktop::WaylandDesktop() {
  // XDG_RUNTIME_DIR must be private to its user.
  ::chmod(runtime_.path().c_str(), 0700);
  // This base constructor runs before the derived one starts a compositor, which needs to own the
  // folder to make its socket there.
  GiveToDesktopUser(runtime_.path());
}

// Does not call Stop: the derived destructors do, after letting go of their keyboard or helper.
// compositor_ is declared after runtime_ and so is destroyed before the folder.
WaylandDesktop::~WaylandDesktop() = default;

// The negative pid addresses the process group, so the shell's or session's other children get the
// signal too. SIGTERM has 5 s to work before SIGKILL; the last Wait collects the process after
// that. Nothing happens when no compositor was made or it has already ended.
void WaylandDesktop::Stop() {
  if (!compositor_ || !compositor_->Running()) return;
  ::kill(-compositor_->pid(), SIGTERM);
  if (!compositor_->Wait(5s)) ::kill(-compositor_->pid(), SIGKILL);
  compositor_->Wait(5s);
}

// WAYLAND_SOCKET has to go because libwayland prefers that inherited descriptor to
// WAYLAND_DISPLAY. Socket() is virtual, and sway's is empty until its constructor has found the
// name.
std::map<std::string, std::optional<std::string>> WaylandDesktop::ClientEnvironment() const {
  return {{"DISPLAY", std::nullopt},
          {"XDG_RUNTIME_DIR", runtime_.path().string()},
          {"WAYLAND_DISPLAY", Socket()},
          {"WAYLAND_SOCKET", std::nullopt},
          {"SDL_VIDEODRIVER", "wayland"}};
}

// --- sway ---------------------------------------------------------------------

SwayDesktop::SwayDesktop(const std::string& output) {
  const fs::path config = runtime_ / "sway.conf";
  // No Xwayland (it would take an X display of the machine's), and a
  // still desktop.
  WriteFile(config, "xwayland disable\n"
                    "output HEADLESS-1 " + output + " position 0 0\n");
  // The test wrote the file as its own user; when that is root, sway runs as another one and must
  // be able to read it.
  GiveToDesktopUser(config);
  // The paths reach the shell as $1 and $2, so they need no quoting within the command. `exec`
  // puts sway in the shell's place, so Running() and the pid speak of sway itself.
  compositor_ = std::make_unique<ChildProcess>(
      AsDesktopUser({"sh", "-c", "exec sway -c \"$1\" > \"$2\" 2>&1", "sh", config.string(),
                     (runtime_ / "sway.log").string()}),
      ChildProcess::Options{runtime_.path(),
                            {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                             {"WLR_BACKENDS", "headless"},
                             {"WLR_LIBINPUT_NO_DEVICES", "1"},
                             {"WLR_RENDERER", "pixman"},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"WAYLAND_SOCKET", std::nullopt},
                             {"SWAYSOCK", std::nullopt}},
                            /*quiet=*/true});
  // sway picks both socket names, so they are looked up in the folder. The wait also ends when
  // sway dies, instead of using up the 20 s.
  WaitUntil(
      [&] {
        for (const auto& entry : fs::directory_iterator(runtime_.path())) {
          const std::string name = entry.path().filename().string();
          // The dot test leaves out the lock file beside the socket: "wayland-1" is taken,
          // "wayland-1.lock" is not.
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) socket_ = name;
          if (name.rfind("sway-ipc.", 0) == 0) ipc_socket_ = entry.path().string();
        }
        return (!socket_.empty() && !ipc_socket_.empty()) || !compositor_->Running();
      },
      20s);
  // The sockets can exist before sway serves them; a command that does nothing shows that it
  // answers.
  ok_ = compositor_->Running() && !socket_.empty() && !ipc_socket_.empty() && Command("nop");
}

// The keyboard goes first, while sway still runs, because its destructor makes a round trip to the
// compositor.
SwayDesktop::~SwayDesktop() {
  keyboard_.reset();
  Stop();
}

std::string SwayDesktop::Log() const { return ReadFile(runtime_ / "sway.log"); }

std::map<std::string, std::optional<std::string>> SwayDesktop::ToolEnvironment() const {
  auto env = ClientEnvironment();
  env["SWAYSOCK"] = ipc_socket_;
  return env;
}

// swaymsg prints sway's reply as JSON, and the text searched for includes the space after the
// colon. No reply in time counts as failure.
bool SwayDesktop::Command(const std::string& command) {
  const std::optional<std::string> reply = OutputOf({"swaymsg", "-s", ipc_socket_, command}, ToolEnvironment());
  return reply && reply->find("\"success\": true") != std::string::npos;
}

OutputPicture SwayDesktop::Capture() {
  const fs::path shot = runtime_ / "shot.ppm";
  std::error_code ignored;
  // An earlier picture is removed so that it cannot pass for the new one if grim writes nothing.
  fs::remove(shot, ignored);
  if (!OutputOf({"grim", "-t", "ppm", shot.string()}, ToolEnvironment())) return {};
  return ParsePpm(ReadFile(shot));
}

bool SwayDesktop::AddKeyboard() {
  // One keyboard is kept for all keys. One that could not connect is kept as well, so later calls
  // return false at once, until RemoveKeyboard clears it and the next call tries again.
  if (keyboard_) return keyboard_->ok();
  keyboard_ = std::make_unique<VirtualKeyboard>((runtime_ / socket_).string());
  // Clients bind their keyboard when the seat says it has one, and the
  // focused one is entered after that: a key sent sooner would be lost.
  std::this_thread::sleep_for(500ms);
  return keyboard_->ok();
}

void SwayDesktop::RemoveKeyboard() { keyboard_.reset(); }

// When the keyboard could not be made, VirtualKeyboard drops the key without an error;
// AddKeyboard's result is the way to notice.
void SwayDesktop::KeyDown(const char* keysym_name) {
  AddKeyboard();
  keyboard_->KeyDown(keysym_name);
}

void SwayDesktop::KeyUp(const char* keysym_name) {
  AddKeyboard();
  keyboard_->KeyUp(keysym_name);
}

// Pipes sway's whole tree through a Python script that prints seven fields for a node with the
// wanted pid. window_rect is relative to rect, so the two are added: rect at (100, 50) and
// window_rect at (2, 2) give (102, 52). A window anywhere below a floating node counts as
// floating.
std::optional<SwayDesktop::WindowState> SwayDesktop::WindowOf(pid_t pid) {
  // sway's tree is JSON; Python reads it (the tests have Python for mutter).
  static const char* const kFind = R"(
import json, sys
tree = json.load(sys.stdin)
def walk(node, floating):
    if node.get("pid") == int(sys.argv[1]):
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"], int(floating), int(node["focused"]),
              node.get("app_id") or "-")
    for child in node.get("nodes", []):
        walk(child, floating)
    for child in node.get("floating_nodes", []):
        walk(child, True)
walk(tree, False)
)";
  const std::optional<std::string> tree =
      OutputOf({"sh", "-c", "swaymsg -s \"$1\" -r -t get_tree | /usr/bin/python3 -c \"$2\" \"$3\"", "sh", ipc_socket_, kFind,
                std::to_string(pid)},
               ToolEnvironment());
  if (!tree) return std::nullopt;
  WindowState state;
  int floating = 0, focused = 0;
  char app_id[256] = {};
  // Without a matching window the output is empty and fewer than seven fields are read, which
  // gives nullopt. The script's "-" for a missing app_id keeps the count at seven. An app_id is
  // cut at its first space or after 255 characters.
  if (std::sscanf(tree->c_str(), "%d %d %d %d %d %d %255s", &state.x, &state.y, &state.width, &state.height, &floating,
                  &focused, app_id) != 7) {
    return std::nullopt;
  }
  state.floating = floating != 0;
  state.focused = focused != 0;
  state.app_id = app_id;
  return state;
}

// --- mutter -------------------------------------------------------------------

MutterDesktop::MutterDesktop() {
  // Now and then (about one start in thirty here, under load) a new mutter
  // never streams a picture and its remote desktop stops answering: a start
  // whose first key is not answered at once is tried again.
  for (int attempt = 1; attempt <= 3 && !ok_; ++attempt) {
    // The failed start is taken down before the next, which uses the same folder and socket name.
    // Its reason is moved to attempts.log, since another failure would overwrite remote.log.
    if (attempt > 1) {
      remote_.reset();
      Stop();
      WriteFile(runtime_ / "attempts.log", ReadFile(runtime_ / "attempts.log") + "attempt " +
                                               std::to_string(attempt - 1) + ": " + ReadFile(runtime_ / "remote.log") +
                                               "\n");
    }
    ok_ = Start();
  }
}

bool MutterDesktop::Start() {
  // The D-Bus session's address is written where the test can read it;
  // PipeWire (and its session manager, which links the screencast's stream
  // to its reader) run beside mutter in the same session.
  const std::string script =
      "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$XDG_RUNTIME_DIR/bus\"\n"
      "setpriv --pdeathsig KILL pipewire > \"$XDG_RUNTIME_DIR/pipewire.log\" 2>&1 &\n"
      // wireplumber gives up when PipeWire is not there yet.
      "while [ ! -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do sleep 0.05; done\n"
      "setpriv --pdeathsig KILL wireplumber > \"$XDG_RUNTIME_DIR/wireplumber.log\" 2>&1 &\n"
      // Each ends with its parent (mutter with dbus-run-session, PipeWire
      // and its session manager with mutter), even when that is killed.
      "exec setpriv --pdeathsig KILL mutter --headless --wayland --no-x11 --virtual-monitor 1024x768 "
      "--wayland-display " + Socket() +
      " > \"$XDG_RUNTIME_DIR/mutter.log\" 2>&1\n";
  const fs::path bus = runtime_ / "bus";
  std::error_code ignored;
  // An address left by an earlier attempt would end the wait below too soon and name a session
  // that is gone.
  fs::remove(bus, ignored);
  compositor_ = std::make_unique<ChildProcess>(
      AsDesktopUser({"dbus-run-session", "--", "sh", "-c", script}),
      ChildProcess::Options{runtime_.path(),
                            {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                             {"HOME", runtime_.path().string()},
                             {"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"WAYLAND_SOCKET", std::nullopt},
                             {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}},
                            /*quiet=*/true});
  const bool up = WaitUntil(
      [&] { return (fs::exists(bus) && fs::exists(runtime_ / Socket())) || !compositor_->Running(); }, 20s);
  // The wait also succeeds when the compositor ends, so Running() is asked again to tell the two
  // apart.
  if (!up || !compositor_->Running()) {
    WriteFile(runtime_ / "remote.log", compositor_->Running() ? "no D-Bus session or socket within 20 s"
                                                               : "the D-Bus session ended");
    return false;
  }
  std::string address = ReadFile(bus);
  while (!address.empty() && address.back() == '\n') address.pop_back();
  // The helper joins the session through this address, as it is started from the test and not from
  // within dbus-run-session.
  auto env = ClientEnvironment();
  env["DBUS_SESSION_BUS_ADDRESS"] = address;
  env["HOME"] = runtime_.path().string();
  remote_ = std::make_unique<PipedProcess>(
      AsDesktopUser({"/usr/bin/python3", (SourceDir() / "tests" / "wayland" / "mutter_remote.py").string()}), env);
  const std::string ready = remote_->ReadLine(60s);
  // ReadLine keeps the newline, so it is part of the comparison. Anything else the helper printed,
  // such as the first line of an error, goes to the log.
  if (ready != "ready\n") {
    WriteFile(runtime_ / "remote.log", ready.empty() ? "no answer within 60 s" : ready);
    return false;
  }
  // mutter makes the session's keyboard when the first key comes, and that
  // key goes nowhere: one that does nothing, before any client is there.
  const std::string shift = std::to_string(xkb_keysym_from_name("Shift_L", XKB_KEYSYM_NO_FLAGS));
  // Press and then release, so that Shift is not left held for the test. The keysym is sent in
  // decimal: "key 65505 1", then "key 65505 0".
  for (const char* state : {" 1", " 0"}) {
    const std::string answer = remote_->Ask("key " + shift + state, 5s);
    if (answer != "ok") {
      WriteFile(runtime_ / "remote.log", "the first key was not answered within 5 s (\"" + answer + "\")");
      return false;
    }
  }
  return true;
}

// The helper is asked to quit while mutter and the D-Bus session still run; reset then waits for
// it to exit, and only after that is the session stopped.
MutterDesktop::~MutterDesktop() {
  if (remote_) remote_->Ask("quit", 2s);
  remote_.reset();
  Stop();
}

std::string MutterDesktop::Log() const {
  std::string log = ReadFile(runtime_ / "mutter.log");
  if (fs::exists(runtime_ / "attempts.log")) log += "\nstarts tried again: " + ReadFile(runtime_ / "attempts.log");
  if (fs::exists(runtime_ / "remote.log")) log += "\nmutter_remote.py: " + ReadFile(runtime_ / "remote.log");
  return log;
}

// An answer that does not begin with "ok" marks the running test as failed but does not end it.
// Without a helper it returns false and reports nothing.
bool MutterDesktop::Tell(const std::string& line) {
  if (!remote_) return false;
  const std::string answer = remote_->Ask(line);
  EXPECT_EQ(answer.substr(0, 2), "ok") << "mutter_remote.py answered \"" << answer << "\" to \"" << line << "\"";
  return answer.rfind("ok", 0) == 0;
}

OutputPicture MutterDesktop::Capture() {
  const fs::path shot = runtime_ / "shot.bgrx";
  if (!remote_) return {};
  const std::string answer = remote_->Ask("shot " + shot.string());
  OutputPicture screen;
  // The helper answers with the size, as in "ok 1024 768", and leaves the raw pixels in the file.
  if (std::sscanf(answer.c_str(), "ok %d %d", &screen.width, &screen.height) != 2) return {};
  const std::string bytes = ReadFile(shot);
  const std::size_t count = static_cast<std::size_t>(screen.width) * screen.height;
  if (bytes.size() < count * 4) return {};
  screen.pixels.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + i * 4);
    // Four bytes a pixel in the order blue, green, red, unused, so the indexes run backwards for
    // Pack. A 1024x768 picture takes 3145728 bytes.
    screen.pixels.push_back(Pack(p[2], p[1], p[0]));
  }
  return screen;
}

// The helper takes keysyms, not key codes, so names outside VirtualKeyboard's short table work
// here too.
void MutterDesktop::KeyDown(const char* keysym_name) {
  Tell("key " + std::to_string(xkb_keysym_from_name(keysym_name, XKB_KEYSYM_NO_FLAGS)) + " 1");
}

void MutterDesktop::KeyUp(const char* keysym_name) {
  Tell("key " + std::to_string(xkb_keysym_from_name(keysym_name, XKB_KEYSYM_NO_FLAGS)) + " 0");
}

void MutterDesktop::MovePointer(int x, int y) { Tell("move " + std::to_string(x) + " " + std::to_string(y)); }

// Starting one pixel to the left makes the second move a real motion even when the pointer already
// rests at (x, y). The pauses give the client time to handle each step before the next.
void MutterDesktop::Click(int x, int y) {
  // The client learns where the pointer is from a motion over its surface;
  // a press that came with the motion could land where the pointer was.
  MovePointer(x - 1, y);
  std::this_thread::sleep_for(100ms);
  MovePointer(x, y);
  std::this_thread::sleep_for(100ms);
  Tell("button 272 1");
  std::this_thread::sleep_for(50ms);
  Tell("button 272 0");
}

}  // namespace testing_support
