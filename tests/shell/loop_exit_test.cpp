// The backends' shared loop end: an error leaving a toolkit callback is carried past it, only the
// first one is kept, later callbacks do not run, and the loop's caller sees the error again.
#include "shell/loop_exit.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/shell_core.hpp"
#include "tests/shell/shell_fixtures.hpp"

namespace vestral {
namespace {

int times_left = 0;
void count_leave() { ++times_left; }

TEST(LoopExit, CarriesTheFirstErrorOutOfCallbacksAndRaisesItAfterTheLoop) {
  times_left = 0;
  ShellCore core(testing_support::program_context(), ShellBuilderParts{});
  LoopExit exit(&count_leave);
  int ran = 0;

  exit.run_callback(nullptr, [&ran] { ++ran; });
  EXPECT_EQ(ran, 0) << "a callback before the loop has a core must not run";

  exit.run_callback(&core, [&ran] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(exit.ending());

  exit.run_callback(&core, [] { throw std::runtime_error("first"); });
  EXPECT_TRUE(exit.ending());
  EXPECT_EQ(times_left, 1);
  exit.run_callback(&core, [&ran] {
    ++ran;
    throw std::runtime_error("second");
  });
  EXPECT_EQ(ran, 1) << "a callback after a carried error must not run";
  exit.carry(std::make_exception_ptr(std::runtime_error("third")));
  EXPECT_EQ(times_left, 2);

  try {
    exit.finish(core);
    ADD_FAILURE() << "finish returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "first");
  }
}

TEST(LoopExit, AStatusRequestLeavesTheLoop) {
  times_left = 0;
  LoopExit exit(&count_leave);
  exit.request(3);
  EXPECT_TRUE(exit.ending());
  EXPECT_EQ(times_left, 1);
}

}  // namespace
}  // namespace vestral
