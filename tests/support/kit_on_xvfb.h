// A test fixture for the kit started in the test process on a private X
// server: the server, a private runtime folder and working folder, the
// environment pointing at them, and an X connection of the test's own to
// look at and poke the game's window.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"

namespace testing_support {

class KitOnXvfb : public ::testing::Test {
 public:
  // Lets SDL take in window-system events (without the kit's inactive wait)
  // until `condition` holds; fails the test after a few seconds.
  void PumpUntil(const std::function<bool()>& condition);
  bool KitHasFocus();

 protected:
  // Starts the X server and points the kit at it; call first.
  void UseServer(int width = 1024, int height = 768, int depth = 24, std::vector<std::string> server_args = {});
  // InitPlatform, then finds the window it made.
  void StartKit();
  void TearDown() override;

  std::unique_ptr<XvfbServer> server_;
  TempDir runtime_;
  TempDir work_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<ScopedChdir> cwd_;
  std::unique_ptr<XConnection> x_;
  Window window_ = 0;
  bool started_ = false;
};

}  // namespace testing_support
