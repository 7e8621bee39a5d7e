// Every test starts from the kit as a fresh process has it, whatever the
// test before it left behind: kit::ResetKit runs after each test. Built into
// each test tier's executable (a registration nothing refers to would be
// left out of a static library).
#include <gtest/gtest.h>

#include "tests/support/kit_test_hooks.h"

namespace {

class KitReset : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { kit::ResetKit(); }
};

const bool kRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new KitReset);
  return true;
}();

}  // namespace
