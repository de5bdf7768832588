// The memory the program needs and touches: it runs in very little address
// space, reads no page of entries that never came, and asks for huge pages
// for a large array.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/program_calls.h"
#include "support/program_text.h"
#include "support/skips.h"

namespace {

using testing_support::dialogue;
using testing_support::Exit;
using testing_support::Options;
using testing_support::run;
using testing_support::runFromFile;
using testing_support::StdoutTo;
using testing_support::threesThenTheEnd;
using testing_support::whyNoAddressSpaceLimit;
using testing_support::whyNoPageFaultCount;

// The textbook form runs in this little address space; so must the program.
TEST(Resources, RunsInVeryLittleMemory) {
  if (const char* why = whyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  Options options;
  options.addressSpaceLimit = 6'000'000;
  const Exit exit = run("10 1 2 3 4 5 6 7 8 9 10", options);
  EXPECT_EQ(exit.out, dialogue(10, 55));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

// Entries that never come are never stored, and the sum does not read the
// pages they would have been on: on 4 KiB pages, reading the 80 MB array
// would take about 20,000 page faults.
TEST(Resources, TouchesNoPageOfEntriesThatNeverCame) {
  if (const char* why = whyNoPageFaultCount()) GTEST_SKIP() << why;
  Options options;
  options.stdoutTo = StdoutTo::kDevNull;
  options.noHugePages = true;
  const Exit exit = run("20000000 5 6", options);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_LT(exit.minorFaults, 5000);
}

// Where the system gives huge pages on request (transparent huge pages in
// "madvise" mode, or "always"), the program asks for them for a large
// array: 5,000,000 entries, 4,883 pages of 4 KiB, then cost a few hundred
// page faults in all instead of one a page.
TEST(Resources, AsksForHugePagesForALargeArray) {
  if (const char* why = whyNoPageFaultCount()) GTEST_SKIP() << why;
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.find("[madvise]") == std::string::npos &&
      modes.find("[always]") == std::string::npos) {
    GTEST_SKIP() << "the system gives no huge pages on request (transparent "
                    "huge pages: \""
                 << modes << "\")";
  }
  constexpr int kEntries = 5'000'000;
  Options options;
  options.stdoutTo = StdoutTo::kDevNull;
  const Exit exit = runFromFile(threesThenTheEnd(kEntries - 2), options);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_LT(exit.minorFaults, 4883 / 2);
}

}  // namespace
