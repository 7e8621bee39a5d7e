// A listening socket where an X server's would be (/tmp/.X11-unix/X<n>, n
// free and reserved with a lock file as Xvfb does), for pointing the game at
// an X server that misbehaves: one that accepts connections and never
// answers, or a real server behind it that refuses chosen connections (they
// are closed as soon as accepted) and passes the others on.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <thread>

namespace testing_support {

class StandInDisplay {
 public:
  struct Options {
    std::string forward_to;      // a real server's display (":N"); empty: never answer
    std::set<int> refuse;        // connections (counted from 1) closed at once
  };
  explicit StandInDisplay(Options options);
  ~StandInDisplay();
  StandInDisplay(const StandInDisplay&) = delete;
  StandInDisplay& operator=(const StandInDisplay&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  std::string display() const { return ":" + std::to_string(number_); }
  int connections() const { return connections_; }  // accepted so far

 private:
  void Run();

  Options options_;
  int number_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> connections_ = 0;
  std::thread thread_;
};

}  // namespace testing_support
