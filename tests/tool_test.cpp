// The program among other programs: what it leaves of a file for the next
// reader, how it runs with very little memory, on descriptors left in
// non-blocking mode, which memory it touches, and the system calls it makes,
// as the kernel counts them.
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

#include "io/block_input.h"
#include "io/writer.h"
#include "support/child.h"
#include "support/named_cases.h"
#include "support/preloads.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

namespace {

using testing_support::Child;
using testing_support::dialogue;
using testing_support::Exit;
using testing_support::failureMessage;
using testing_support::kCountPrompt;
using testing_support::kDone;
using testing_support::kPollFails;
using testing_support::kPollMisreports;
using testing_support::kSeekFails;
using testing_support::kWritevTakesSixteen;
using testing_support::Options;
using testing_support::PrintTo;
using testing_support::repeated;
using testing_support::run;
using testing_support::ScratchDir;
using testing_support::StdoutTo;
using testing_support::whyNoAddressSpaceLimit;
using testing_support::whyNoPageFaultCount;
using testing_support::whyNoPreload;
using namespace std::chrono_literals;

// Runs the program with standard input from a file holding `input`.
Exit runFromFile(const std::string& input, Options options = {}) {
  const ScratchDir dir;
  options.stdinFile = dir.write("input", input);
  return run("", options);
}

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
};

INSTANTIATE_TEST_SUITE_P(Tool, UnreadInput, testing::ValuesIn(kUnreadCases),
                         testing_support::CaseName());

// Standard input and output are one open file, read and written through
// one offset, as in `{ dynamic-arrays; echo TAIL; } 1<>file 0<&1`. The
// program's own output moves the offset past all it read, so nothing is
// given back: the next writer then goes on after the output instead of over
// its end.
TEST(Tool, LeavesAnOffsetThatItsOwnOutputMoved) {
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

// Offsets beyond 32 bits, which a 32-bit system reaches only with 64-bit
// file offsets: the input stands past 4 GiB in a file that is a hole before
// it, or starts just before 4 GiB and is given back to just after.
TEST(Tool, GivesBackUnreadInputPastFourGiB) {
  constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
  for (const std::uint64_t offset : {kFourGiB + 12345, kFourGiB - 3}) {
    SCOPED_TRACE(offset);
    const ScratchDir dir;
    Options options;
    options.stdinFile = dir.writeAt("input", offset, "2 3 4\nREST\n");
    options.stdinOffset = offset;
    const Exit exit = run("", options);
    EXPECT_EQ(exit.out, dialogue(2, 7));
    EXPECT_EQ(exit.err, "");
    EXPECT_EQ(exit.exitCode, 0);
    EXPECT_EQ(exit.unreadInput, "\nREST\n");
  }
}

// A file whose offset cannot be moved back would leave its next reader
// without the bytes read ahead: the program says so, with status 1.
TEST(Tool, SaysSoWhenUnreadInputCannotBeGivenBack) {
  if (const char* why = whyNoPreload(kSeekFails)) GTEST_SKIP() << why;
  Options options;
  options.preload = kSeekFails;
  const Exit exit = runFromFile("2 3 4\nREST\n", options);
  EXPECT_EQ(exit.out, dialogue(2, 7));
  EXPECT_EQ(exit.err, failureMessage("cannot give back unread input", EIO));
  EXPECT_EQ(exit.exitCode, 1);
}

// The textbook form runs in this little address space; so must the program.
TEST(Tool, RunsInVeryLittleMemory) {
  if (const char* why = whyNoAddressSpaceLimit()) GTEST_SKIP() << why;
  Options options;
  options.addressSpaceLimit = 6'000'000;
  const Exit exit = run("10 1 2 3 4 5 6 7 8 9 10", options);
  EXPECT_EQ(exit.out, dialogue(10, 55));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

// How many prompts the writer holds back before it writes them.
constexpr long kPromptsPerFlush =
    static_cast<long>(dynamic_arrays::Writer::copiesPerFlush(
        testing_support::kEntryPrompt.size()));
// The writes of a dialogue with `prompts` prompts in which no read waits: one
// for each full batch of prompts, one for the rest of them, and one for each
// of the four lines after them, each written as it ends.
long writesWithoutWaiting(long prompts) {
  return prompts / kPromptsPerFlush + (prompts % kPromptsPerFlush != 0) + 4;
}

// The reads the program makes before it reads its input: the dynamic loader
// reads the libraries it loads (and an emulator reads what it needs). A count
// of 0 followed by a newline takes the program one read of its own.
long readsBeforeInput() {
  static const long reads = runFromFile("0\n").kernel.readCalls - 1;
  return reads;
}

// `entries` numbers, each "3", after a count that asks for two more: the
// read that finds the end is followed by prompts still to come.
std::string threesThenTheEnd(int entries) {
  return std::to_string(entries + 2) + "\n" + repeated("3\n", entries);
}

// The block sizes the program promises (README, Performance): a file is read
// 256 KiB at a time, and a pipe 1 MiB at a time, raised to hold as much.
constexpr long kFileBlock = 256 * 1024;
constexpr int kPipeBlock = 1024 * 1024;

// From a file, the reads are whole blocks of 256 KiB, and one more that finds
// the end; the writes are only the full batches of prompts and the result
// lines, a handful for a few hundred thousand numbers.
TEST(Tool, FromAFileReadsWholeBlocksAndWritesAHandfulOfTimes) {
  constexpr int kEntries = 300'000;
  const std::string input = threesThenTheEnd(kEntries);
  const long before = readsBeforeInput();
  const Exit exit = runFromFile(input);
  ASSERT_EQ(exit.out, dialogue(kEntries + 2, 3LL * kEntries));
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  const long blocks =
      (static_cast<long>(input.size()) + kFileBlock - 1) / kFileBlock;
  EXPECT_EQ(exit.kernel.readCalls - before, blocks + 1);
  EXPECT_EQ(exit.kernel.writeCalls, writesWithoutWaiting(kEntries + 2));
}

// From a pipe that holds all the input and was closed before the program
// started, every read has its input, or the end of it, at hand. So no write
// comes before a read, not even before the one that finds the end. The
// input, 980,007 bytes, fills most of a pipe of 1 MiB, the program's block
// for a pipe: it comes in one read, and its end in one more.
TEST(Tool, FromAPipeFilledBeforeItStartsWritesBeforeNoRead) {
  constexpr int kEntries = 490'000;
  Options options;
  options.inputInClosedPipe = threesThenTheEnd(kEntries);
  ASSERT_EQ(options.inputInClosedPipe->size(), 980'007u);
  const Exit exit = run("", options);
  ASSERT_EQ(exit.out, dialogue(kEntries + 2, 3LL * kEntries));
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(exit.kernel.writeCalls, writesWithoutWaiting(kEntries + 2));
  EXPECT_EQ(exit.kernel.readCalls - readsBeforeInput(), 2);
}

// A pipe's capacity is 64 KiB unless someone raises it: the program raises
// the one it reads to a block, 1 MiB, so that its writer can run as far
// ahead, and asks for no more reads than it must.
TEST(Tool, RaisesItsInputPipeToAWholeBlock) {
  Child child;
  ASSERT_TRUE(child.awaitOutput(kCountPrompt));
  const int capacity = child.inputPipeCapacity();
  child.endInput();
  const Exit exit = child.wait();
  EXPECT_EQ(exit.exitCode, 0);
  if (capacity < 0) GTEST_SKIP() << "the system cannot tell (F_GETPIPE_SZ)";
  EXPECT_EQ(capacity, kPipeBlock);
}

// Input arrives in pieces with pauses, and output is read only between them
// from a small pipe: on non-blocking descriptors the program meets EAGAIN
// on both sides, and must wait instead of ending or failing. Waiting, it
// makes no more calls than a few for each piece that comes or goes: a
// program that tried again at once would make thousands in the pauses.
TEST(Tool, SlowPeersOnNonBlockingPipes) {
  Options options;
  options.nonBlocking = true;
  options.outputPipeSize = 4096;
  Child child(options);
  constexpr int kPieces = 10;
  constexpr int kPerPiece = 5000;  // 80 KB of prompts, more than a pipe holds
  child.send(std::to_string(kPieces * kPerPiece) + "\n");
  for (int piece = 0; piece < kPieces; ++piece) {
    std::this_thread::sleep_for(30ms);
    child.send(repeated("3\n", kPerPiece));
  }
  child.endInput();
  const Exit exit = child.wait(30s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.out, dialogue(kPieces * kPerPiece, 3LL * kPieces * kPerPiece));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  // Output goes out a pipe's page at a time.
  const long pagesOut = static_cast<long>(exit.out.size() / 4096) + 1;
  const long piecesIn = kPieces + 1;
  EXPECT_LE(exit.kernel.readCalls - readsBeforeInput(), 4 * piecesIn);
  EXPECT_LE(exit.kernel.writeCalls, 4 * pagesOut);
}

// Entries that never come are never stored, and the sum does not read the
// pages they would have been on: on 4 KiB pages, reading the 80 MB array
// would take about 20,000 page faults.
TEST(Tool, TouchesNoPageOfEntriesThatNeverCame) {
  if (const char* why = whyNoPageFaultCount()) GTEST_SKIP() << why;
  Options options;
  options.stdoutTo = StdoutTo::kDevNull;
  options.noHugePages = true;
  const Exit exit = run("20000000 5 6", options);
  EXPECT_EQ(exit.exitCode, 0);
  EXPECT_LT(exit.minorFaults, 5000);
}

// A poll(2) that fails cannot wait: here RLIMIT_NOFILE falls to 0 while the
// program waits for its count, and every poll after that fails with EINVAL.
// The read it was to wait for has then failed, as any read that fails: the
// dialogue runs on as at the end of input, and the program says why with
// status 1, after a handful of reads rather than spinning on EAGAIN.
TEST(Tool, AWaitThatCannotBeMadeIsAReadError) {
  Options options;
  options.nonBlocking = true;
  // LeakSanitizer's check at exit would need to open files.
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  Child child(options);
  ASSERT_TRUE(child.awaitOutput(kCountPrompt));
  ASSERT_TRUE(child.awaitAsleep()) << "the program does not wait for input";
  const rlimit none{0, 0};
  ASSERT_EQ(::prlimit(child.pid(), RLIMIT_NOFILE, &none, nullptr), 0)
      << std::strerror(errno);
  child.send("5\n");
  const bool done = child.awaitOutput(kDone, 2s);
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_TRUE(done) << "the program waits on";
  EXPECT_EQ(exit.out, dialogue(5, 0));
  EXPECT_EQ(exit.err, failureMessage("read error", EINVAL));
  EXPECT_EQ(exit.exitCode, 1);
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_LE(exit.kernel.readCalls - readsBeforeInput(), 4);
}

// Where poll(2) cannot wait, neither can a read or write that meets EAGAIN
// on a non-blocking descriptor: it has failed, rather than be made again at
// once, over and over. A read: input ends there, as for any read error.
TEST(Tool, AWaitForInputThatCannotBeMadeIsAReadError) {
  if (const char* why = whyNoPreload(kPollFails)) GTEST_SKIP() << why;
  Options options;
  options.preload = kPollFails;
  options.nonBlocking = true;
  Child child(options);
  const bool done = child.awaitOutput(kDone, 2s);
  child.send("2 3 4\n");
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_TRUE(done) << "the program waits on";
  EXPECT_EQ(exit.out, dialogue(0, 0));
  EXPECT_EQ(exit.err, failureMessage("read error", ENOMEM));
  EXPECT_EQ(exit.exitCode, 1);
}

// A write: a pipe of one page, which the far end drains more slowly than
// the program fills it, is soon full, and the program stops at the first
// EAGAIN with a write error. Until then each write takes a page, so there
// are no more writes than pages that came out, and a few more.
TEST(Tool, AWaitForRoomThatCannotBeMadeIsAWriteError) {
  if (const char* why = whyNoPreload(kPollFails)) GTEST_SKIP() << why;
  constexpr int kEntries = 100'000;
  Options options;
  options.preload = kPollFails;
  options.nonBlocking = true;
  options.outputPipeSize = 4096;
  options.inputInClosedPipe = threesThenTheEnd(kEntries);
  const Exit exit = run("", options);
  EXPECT_EQ(exit.err, failureMessage("write error", ENOMEM));
  EXPECT_EQ(exit.exitCode, 1);
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_LE(exit.kernel.writeCalls,
            static_cast<long>(exit.out.size() / 4096) + 4);
}

// Where writev(2) takes at most 16 pieces, the least that POSIX allows, every
// flush still goes out: the buffered text and a full batch of prompts are 16.
TEST(Tool, WritesAtMostSixteenPiecesAtOnce) {
  if (const char* why = whyNoPreload(kWritevTakesSixteen)) GTEST_SKIP() << why;
  constexpr int kEntries = 200'000;
  Options options;
  options.preload = kWritevTakesSixteen;
  const Exit exit = runFromFile(threesThenTheEnd(kEntries), options);
  EXPECT_EQ(exit.out, dialogue(kEntries + 2, 3LL * kEntries));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

// Where the system gives huge pages on request (transparent huge pages in
// "madvise" mode, or "always"), the program asks for them for a large
// array: 5,000,000 entries, 4,883 pages of 4 KiB, then cost a few hundred
// page faults in all instead of one a page.
TEST(Tool, AsksForHugePagesForALargeArray) {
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

struct MisreportedInput {
  const char* name;
  const char* reported;  // DYNAMIC_ARRAYS_POLL_REPORTS: "error" or "input"
  bool nonBlocking;
};

class PollMisreports : public testing::TestWithParam<MisreportedInput> {};

// The program looks whether input is at hand before a read, and flushes its
// prompt unless it is. poll(2) may answer with POLLERR or POLLNVAL alone, and
// then a read may still wait: only input at hand lets the prompt stay
// unflushed. It may also report input that is not there: a read of a
// non-blocking descriptor then fails with EAGAIN, and the prompt is written
// before the wait that follows.
TEST_P(PollMisreports, ThePromptIsOutBeforeTheProgramWaits) {
  if (const char* why = whyNoPreload(kPollMisreports)) GTEST_SKIP() << why;
  const MisreportedInput& c = GetParam();
  Options options;
  options.preload = kPollMisreports;
  options.environment = {std::string("DYNAMIC_ARRAYS_POLL_REPORTS=") +
                         c.reported};
  options.nonBlocking = c.nonBlocking;
  Child child(options);
  EXPECT_TRUE(child.awaitOutput(kCountPrompt, 5s));
  child.send("1 7\n");
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_EQ(exit.out, dialogue(1, 7));
  EXPECT_EQ(exit.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, PollMisreports,
    testing::Values(MisreportedInput{"AnErrorAlone", "error", false},
                    MisreportedInput{"InputThatIsNotThere", "input", true}),
    testing_support::CaseName());

}  // namespace
