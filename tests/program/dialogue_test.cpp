// The whole dialogue run through pipes: input bytes in, exact output, error
// output and exit status out.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "support/child.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

namespace {

using testing_support::dialogue;
using testing_support::Exit;
using testing_support::Options;
using testing_support::PrintTo;
using testing_support::run;
using testing_support::StdoutTo;
using namespace std::chrono_literals;

// The dialogue spelled out for itself, apart from the texts every other test
// uses.
TEST(Dialogue, ThreeNumbersByteForByte) {
  const Exit exit = run("3\n4\n5\n6\n");
  EXPECT_EQ(exit.out,
            "Dyanmic Memory: Arrays\n"
            "How many numbers would you like to add? "
            "Enter a number: Enter a number: Enter a number: The sum is 15\n"
            " myArray (after delete) == 0\n"
            " myArray (as nullptr) == 0\n"
            "Done!\n");
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

struct Case {
  const char* name;
  std::string input;
  int prompts;    // entry prompts written
  long long sum;  // the sum reported
};

class PipedRun : public testing::TestWithParam<Case> {};

TEST_P(PipedRun, WritesDialogueAndExitsZero) {
  const Case& c = GetParam();
  const Exit exit = run(c.input);
  EXPECT_EQ(exit.out, dialogue(c.prompts, c.sum));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

const Case kCases[] = {
    // Zeros are not written: the array must be zero already.
    {"ZerosBeforeTheLastEntry", "3 0 0 5", 3, 5},
    // The count.
    {"CountZero", "0\n", 0, 0},
    {"CountNegative", "-4\n1 2 3 4\n", 0, 0},
    {"CountNotANumber", "abc\n1 2\n", 0, 0},
    {"CountBelowRange", "-2147483649\n1 2\n", 0, 0},
    {"CountWithPlusSign", "+2 5 6", 2, 11},
    {"CountWithLeadingZeros", "0000000000000000000002 5 6", 2, 11},
    {"CountSignWithoutDigits", "- 1 2", 0, 0},
    {"NoInputAtAll", "", 0, 0},
    {"OnlyWhiteSpace", " \n\t ", 0, 0},

    // The entries.
    {"NegativeEntries", "2\n-7\n3\n", 2, -4},
    {"BoundsAreInRange", "2 2147483647 -2147483648", 2, -1},
    {"EntryAboveRangeIsMaxThenFails", "3 2147483648 5 6", 3, 2147483647},
    {"EntryBelowRangeIsMinThenFails", "3 -2147483649 5 6", 3, -2147483648LL},
    {"EndlessDigitsAreOutOfRange", "2 " + std::string(5000, '9') + " 1", 2,
     2147483647},
    {"BadEntryCountsZeroAndRestFail", "3\n2\nx\n7\n", 3, 2},
    {"JunkRightAfterDigits", "3 5x 7 8", 3, 5},
    {"HexIsNotRead", "2 0x10 4", 2, 0},
    {"PlusThenMinusIsNotANumber", "2 +-5 4", 2, 0},
    {"DoubleMinusIsNotANumber", "2 --5 4", 2, 0},
    {"DecimalPointEndsTheNumber", "2 1.5 4", 2, 1},
    // The bytes next to the digits in ASCII are no digits.
    {"ColonEndsTheNumber", "2 1:5 3", 2, 1},
    {"SlashEndsTheNumber", "2 1/5 3", 2, 1},
    {"ColonEndsAZeroPaddedNumber", "2 000000000001:5 3", 2, 1},
    {"SlashIsNotANumber", "2 /5 3", 2, 0},
    {"SignThenColonIsNotANumber", "2 -:5 3", 2, 0},

    // Input that ends early.
    {"EndsBeforeEntries", "3", 3, 0},
    {"EndsAfterSomeEntries", "4 10 20", 4, 30},
    {"LastNumberWithoutNewline", "2 10 20", 2, 30},
    {"EndsAfterSign", "2 10 -", 2, 10},

    // White space.
    {"EveryKindOfWhiteSpace", " \t\n\v\f\r3 \t\n\v\f\r1\r\n2\v\f3\t", 3, 6},
    {"AllOnOneLine", "3 4 5 6\n", 3, 15},
    {"ExtraInputIsLeftUnread", "1 4 5 6 junk", 1, 4},

    // Sums beyond 32 bits are exact.
    {"SumAboveIntMax", "3 2147483647 2147483647 2147483647", 3, 6442450941LL},
    {"SumBelowIntMin", "2 -2147483648 -2147483648", 2, -4294967296LL},
};

// glibc fills fresh memory from malloc with this byte's complement, so that
// an array not cleared shows in the sum, as garbage.
Options freshMemoryNotZero() {
  Options options;
  options.environment = {"MALLOC_PERTURB_=165"};
  return options;
}

TEST_P(PipedRun, TheSameWhereFreshMemoryIsNotZero) {
  const Case& c = GetParam();
  const Exit exit = run(c.input, freshMemoryNotZero());
  EXPECT_EQ(exit.out, dialogue(c.prompts, c.sum));
  EXPECT_EQ(exit.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialogue, PipedRun, testing::ValuesIn(kCases),
                         testing_support::CaseName());

// Counts from 2^29 on, whose arrays' sizes in bytes no longer fit in an int
// (2^30 of them would wrap a 32-bit size to 0), with 100,000 entries, 400 KB
// of array, and then the end of input: the prompts still owed are up to
// 34 GB, so they go to /dev/null, and the kernel's count of the bytes
// written stands in for them. A 32-bit system has no room for such an array.
TEST(Dialogue, CountsFarBeyondTheRest) {
  const std::string entries =
      "2147483647 2147483647 5\n" + testing_support::repeated("7\n", 99'997);
  constexpr long long kSum = 2 * 2147483647LL + 5 + 7LL * 99'997;
  for (const int count : {1 << 29, 1 << 30, 2147483647}) {
    SCOPED_TRACE(count);
    // Not with MALLOC_PERTURB_, under which calloc clears even fresh pages.
    Options options;
    options.stdoutTo = StdoutTo::kDevNull;
    const Exit exit = run(std::to_string(count) + "\n" + entries, options);
    std::string err;
    long long written = 0;
    if constexpr (sizeof(void*) >= 8) {
      written =
          static_cast<long long>(dialogue(0, kSum).size()) +
          static_cast<long long>(testing_support::kEntryPrompt.size()) * count;
      EXPECT_EQ(exit.exitCode, 0);
    } else {
      err = testing_support::noMemoryMessage(count);
      written = static_cast<long long>(testing_support::kHead.size()) +
                static_cast<long long>(err.size());
      EXPECT_EQ(exit.exitCode, 1);
    }
    EXPECT_EQ(exit.err, err);
    if (const char* why = testing_support::whyNoSystemCallCounts()) {
      GTEST_SKIP() << why;
    }
    EXPECT_EQ(exit.kernel.bytesWritten, written);
  }
}

}  // namespace
