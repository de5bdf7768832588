// The harness itself, where its own faults would hide the program's.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "support/child.h"

namespace {

// 100,000,000 prompts that nothing answers: 1.6 GB of output, far more than
// any test expects. The harness stops the program at its cap and fails the
// test, instead of keeping it all until the machine runs out of memory.
TEST(Harness, StopsAProgramThatWritesMoreThanItKeeps) {
  EXPECT_NONFATAL_FAILURE(testing_support::run("100000000\n"),
                          "does it write without end?");
}

}  // namespace
