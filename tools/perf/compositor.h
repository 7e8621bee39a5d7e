// A Wayland compositor for the benchmark runner's Wayland rows: weston on
// its X11 backend (pixman renderer) in a window on the X server in DISPLAY,
// with a runtime folder of its own, started and ended by the runner.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace perf {

class NestedWeston {
 public:
  // Starts weston and waits (up to 20 s) for its socket; ok() says whether
  // it came up.
  NestedWeston();
  ~NestedWeston();
  NestedWeston(const NestedWeston&) = delete;
  NestedWeston& operator=(const NestedWeston&) = delete;

  bool ok() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // What a client started for it needs in its environment.
  std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;
  // The title of weston's window on the X server (its first output).
  static constexpr const char* kWindowTitle = "Weston Compositor - screen0";

 private:
  std::string runtime_;
  pid_t pid_ = -1;
};

}  // namespace perf
