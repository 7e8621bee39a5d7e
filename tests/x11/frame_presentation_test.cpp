// Waiting and presenting on a real X server: the inactive-window wait
// sleeps instead of polling.
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/kit_on_xvfb.h"
#include "tests/support/kit_test_hooks.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_helpers.h"
#include <actionkit.h>

namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class KitPresenting : public KitOnXvfb {
 protected:
  void SetUp() override {
    UseServer();
    StartKit();
  }

  // Moves the focus away from the game's window and waits until SDL sees it.
  void TakeFocusAway() {
    PumpUntil([&] { return KitHasFocus(); });
    x_->Focus(x_->MakeOtherWindow());
    PumpUntil([&] { return !KitHasFocus(); });
  }
};

long VoluntarySwitchesOfThisThread() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A second in the background: a waiting thread wakes for what the window
// system sends and a few checks, not every millisecond.
TEST_F(KitPresenting, InactiveWaitSleepsInsteadOfPolling) {
  TakeFocusAway();
  std::atomic<bool> given_back = false;
  std::thread giver([&] {
    std::this_thread::sleep_for(1s);
    XConnection other(server_->display());
    given_back = true;
    other.Focus(window_);
  });
  const long before = VoluntarySwitchesOfThisThread();
  EXPECT_EQ(ProcessMessage(), 0);
  const long wake_ups = VoluntarySwitchesOfThisThread() - before;
  EXPECT_TRUE(given_back) << "ProcessMessage returned while another window had the focus";
  giver.join();
  EXPECT_LT(wake_ups, 100) << "the wait woke " << wake_ups << " times in a second";
  RecordProperty("wake_ups", static_cast<int>(wake_ups));
}

}  // namespace
