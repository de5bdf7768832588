// What the program leaves of an input file for its next reader: the file's
// offset just after the last byte used, wherever `std::cin >> int` would
// have stopped, beyond 4 GiB too, and where it stands when something else
// has moved it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include "support/child.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

namespace {

using testing_support::PrintTo;

using testing_support::dialogue;
using testing_support::Exit;
using testing_support::Options;
using testing_support::repeated;
using testing_support::run;
using testing_support::runFromFile;
using testing_support::ScratchDir;
using testing_support::StdoutTo;

struct UnreadCase {
  const char* name;
  std::string input;
  std::string unread;  // what the next reader of the file gets
  int prompts;
  long long sum;
};

class UnreadInput : public testing::TestWithParam<UnreadCase> {};

// Where `std::cin >> int` stops reading, the file is left for the next
// reader, as in `{ dynamic-arrays; cat; } <file`.
TEST_P(UnreadInput, StaysInTheFileForTheNextReader) {
  const UnreadCase& c = GetParam();
  const Exit exit = runFromFile(c.input);
  EXPECT_EQ(exit.out, dialogue(c.prompts, c.sum));
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_EQ(exit.unreadInput, c.unread);
}

const UnreadCase kUnreadCases[] = {
    {"AfterTheLastNumber", "2 3 4\nREST\n", "\nREST\n", 2, 7},
    {"AtAFailedToken", "3 1 x REST", "x REST", 3, 1},
    {"AfterALoneSign", "2 - 5", " 5", 2, 0},
    {"AfterAllDigitsOutOfRange", "2 1 99999999999 7", " 7", 2, 2147483648LL},
    {"AfterACountOfZero", "0\n1 2", "\n1 2", 0, 0},
    {"AfterANegativeCount", "-3 1 2", " 1 2", 0, 0},
    {"AllOfACountThatIsNoNumber", "abc 1 2", "abc 1 2", 0, 0},
    {"NothingAtTheEnd", "2 3 4", "", 2, 7},
    {"SpaceAfterTheLastNumber", "1 5 \n\n", " \n\n", 1, 5},
    {"PastTheFirstBlocks", "40000 " + repeated("1 ", 40000) + "REST\n",
     " REST\n", 40000, 40000},
    // The entries at hand are read in one step; the count ends among them.
    {"AmongNumbersAtHand", "4 1 -2 3 4 5 6\n", " 5 6\n", 4, 6},
    {"AmongManyNumbersAtHand", "30000 " + repeated("-1 ", 50000),
     repeated(" -1", 20000) + " ", 30000, -30000},
    // Read many a step, 64 bytes at a time: the count ends inside a step.
    {"InsideAStepOfMany", "37 " + repeated("-2147483648 7 ", 30),
     " 7" + repeated(" -2147483648 7", 11) + " ", 37,
     -19 * 2147483648LL + 18LL * 7},
};

INSTANTIATE_TEST_SUITE_P(GiveBack, UnreadInput, testing::ValuesIn(kUnreadCases),
                         testing_support::CaseName());

// Standard input and output are one open file, read and written through
// one offset, as in `{ dynamic-arrays; echo TAIL; } 1<>file 0<&1`. The
// program's own output moves the offset past all it read, so nothing is
// given back: the next writer then goes on after the output instead of over
// its end.
TEST(GiveBack, LeavesAnOffsetThatItsOwnOutputMoved) {
  const ScratchDir dir;
  const std::string input = "3\n4 5 6\n7 8 rest\n";
  Options options;
  options.stdinFile = dir.write("input", input);
  options.stdoutTo = StdoutTo::kInputFile;
  const Exit exit = run("", options);
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_EQ(exit.unreadInput, "");
  std::ifstream file(options.stdinFile, std::ios::binary);
  const std::string contents{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(contents, input + dialogue(3, 15));
}

// Reads `input`, written at `offset` of a file in `dir` with a hole before
// it, from there: the dialogue for `prompts` and `sum`, status 0, and
// `unread` left for the next reader.
void expectToReadAt(const ScratchDir& dir, std::uint64_t offset,
                    const std::string& input, int prompts, long long sum,
                    const std::string& unread) {
  SCOPED_TRACE(offset);
  Options options;
  options.stdinFile = dir.writeAt("input", offset, input);
  options.stdinOffset = offset;
  const Exit exit = run("", options);
  EXPECT_EQ(exit.out, dialogue(prompts, sum));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_EQ(exit.unreadInput, unread);
}

// Offsets beyond 32 bits, which a 32-bit system reaches only with 64-bit
// file offsets: the input stands past 4 GiB in a file that is a hole before
// it, or starts just before 4 GiB and is given back to just after.
TEST(GiveBack, GivesBackUnreadInputPastFourGiB) {
  constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
  for (const std::uint64_t offset : {kFourGiB + 12345, kFourGiB - 3}) {
    expectToReadAt(ScratchDir(), offset, "2 3 4\nREST\n", 2, 7, "\nREST\n");
  }
}

// Data just before the largest offset a file can have, 2^63 - 1: each read
// asks for no more than lies before it, where a whole block would be
// refused, and unread input is given back there too.
TEST(GiveBack, ReadsAndGivesBackJustBeforeTheLargestOffset) {
  if (const char* why = testing_support::whyNoFileAtTheLargestOffset()) {
    GTEST_SKIP() << why;
  }
  expectToReadAt(
      ScratchDir(testing_support::kFileSystemToTheLargestOffset),
      static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - 100'000,
      "3 1 2 3 REST", 3, 6, " REST");
}

}  // namespace
