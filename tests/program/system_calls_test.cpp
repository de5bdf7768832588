// The program's system calls, as the kernel counts them: whole blocks read
// and a handful of writes, from a file and from a pipe; its input pipe raised
// to a block; slow peers on non-blocking pipes; writev(2) of at most 16
// pieces; and the poll before a read, which decides whether a prompt goes out
// before the program waits.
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
#include "support/named_cases.h"
#include "support/preloads.h"
#include "support/program_calls.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

namespace {

using testing_support::PrintTo;

using testing_support::Child;
using testing_support::dialogue;
using testing_support::Exit;
using testing_support::kCountPrompt;
using testing_support::kEntryPrompt;
using testing_support::kPollMisreports;
using testing_support::kPromptsPerBlock;
using testing_support::kPromptsPerFlush;
using testing_support::kWritevTakesSixteen;
using testing_support::Options;
using testing_support::readsBeforeInput;
using testing_support::repeated;
using testing_support::run;
using testing_support::runFromFile;
using testing_support::threesThenTheEnd;
using testing_support::whyNoPreload;
using testing_support::writesHandingPages;
using testing_support::writesWithoutWaiting;
using namespace std::chrono_literals;

// Standard output into a pipe that takes no pages (a preload refuses
// vmsplice(2)), so that every byte of it is written and counted as written.
Options writtenOutput() {
  Options options;
  options.preload = testing_support::kVmspliceRefused;
  return options;
}

// `run(options)` with standard output into a regular file, where every byte
// is written, and the file read back as what the program wrote.
template <typename Run>
Exit intoAFile(Options options, Run run) {
  const testing_support::ScratchDir dir;
  options.stdoutTo = testing_support::StdoutTo::kFile;
  options.stdoutFile = dir.write("output", "");
  Exit exit = run(options);
  std::ifstream file(options.stdoutFile, std::ios::binary);
  exit.out.assign(std::istreambuf_iterator<char>(file), {});
  return exit;
}

// The block sizes the program promises (README, Performance): a file is read
// 256 KiB at a time, and a pipe 1 MiB at a time, raised to hold as much.
constexpr long kFileBlock = 256L * 1024;
constexpr int kPipeBlock = 1024 * 1024;

// From a file, the reads are whole blocks of 256 KiB, and one more that finds
// the end; the writes, into a file, are only the full batches of prompts and
// the result lines, a handful for a few hundred thousand numbers.
TEST(SystemCalls, FromAFileReadsWholeBlocksAndWritesAHandfulOfTimes) {
  constexpr int kEntries = 300'000;
  const std::string input = threesThenTheEnd(kEntries);
  const long before = readsBeforeInput();
  const Exit exit = intoAFile(
      {}, [&](const Options& options) { return runFromFile(input, options); });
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
// comes before a read, not even before the one that finds the end (output
// goes into a file, where each flush is one write the kernel counts). The
// input, 980,007 bytes, fills most of a pipe of 1 MiB, the program's block
// for a pipe: it comes in one read, and its end in one more.
TEST(SystemCalls, FromAPipeFilledBeforeItStartsWritesBeforeNoRead) {
  constexpr int kEntries = 490'000;
  Options options;
  options.inputInClosedPipe = threesThenTheEnd(kEntries);
  ASSERT_EQ(options.inputInClosedPipe->size(), 980'007u);
  const Exit exit =
      intoAFile(options, [](const Options& o) { return run("", o); });
  ASSERT_EQ(exit.out, dialogue(kEntries + 2, 3LL * kEntries));
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(exit.kernel.writeCalls, writesWithoutWaiting(kEntries + 2));
  EXPECT_EQ(exit.kernel.readCalls - readsBeforeInput(), 2);
}

// Into a pipe, the prompts of each flush with a block of them or more are
// handed over as pages, not written; the rest of the output is written.
// Where the pipe refuses pages, all of it is written: the first batch's
// prompts that were to be handed in a write of their own after the
// title's, and from then on as into any other descriptor.
TEST(SystemCalls, IntoAPipeHandsOverThePagesOfItsPrompts) {
  if (const char* why = whyNoPreload(testing_support::kVmspliceRefused)) {
    GTEST_SKIP() << why;
  }
  for (const long entries :
       {4L * kPromptsPerFlush + 7, 2 * kPromptsPerFlush + kPromptsPerBlock,
        kPromptsPerFlush - 2, kPromptsPerBlock - 3}) {
    SCOPED_TRACE(entries);
    const std::string input = threesThenTheEnd(static_cast<int>(entries));
    const Exit handed = runFromFile(input);
    const Exit written = runFromFile(input, writtenOutput());
    const std::string expected =
        dialogue(static_cast<int>(entries) + 2, 3LL * entries);
    ASSERT_EQ(handed.out, expected);
    ASSERT_EQ(written.out, expected);
    if (const char* why = testing_support::whyNoSystemCallCounts()) {
      GTEST_SKIP() << why;
    }
    const long prompts = entries + 2;
    const long rest = prompts % kPromptsPerFlush;
    const long handedPrompts = prompts - (rest < kPromptsPerBlock ? rest : 0);
    EXPECT_EQ(handed.kernel.writeCalls, writesHandingPages(prompts));
    EXPECT_EQ(handed.kernel.bytesWritten,
              static_cast<long long>(expected.size()) -
                  handedPrompts * static_cast<long long>(kEntryPrompt.size()));
    EXPECT_EQ(written.kernel.writeCalls,
              writesWithoutWaiting(prompts) + (prompts >= kPromptsPerBlock));
    EXPECT_EQ(written.kernel.bytesWritten,
              static_cast<long long>(expected.size()));
  }
}

// A pipe's capacity is 64 KiB unless someone raises it: the program raises
// the one it reads to a block, 1 MiB, so that its writer can run as far
// ahead, and asks for no more reads than it must.
TEST(SystemCalls, RaisesItsInputPipeToAWholeBlock) {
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
// The prompts' pages are handed over, which raises the pipe to 1 MiB, or
// written (the preload refuses vmsplice(2)); the writes the kernel counts
// are those of the second, and the first waits in the same loop.
// How the program's output goes out to the slow peer: its pages handed
// over, or written, where vmsplice(2) is refused.
struct SlowPeerCase {
  const char* name;
  const char* preload;  // null for none
};

class SlowPeers : public testing::TestWithParam<SlowPeerCase> {};

TEST_P(SlowPeers, OnNonBlockingPipes) {
  Options options;
  options.nonBlocking = true;
  options.outputPipeSize = 4096;
  if (const char* preload = GetParam().preload) {
    if (const char* why = whyNoPreload(preload)) GTEST_SKIP() << why;
    options.preload = preload;
  }
  Child child(options);
  constexpr int kPieces = 10;
  // 128 KB of prompts a piece, more than a pipe of 4096 bytes holds, and
  // 1.28 MB in all, more than one of 1 MiB.
  constexpr int kPerPiece = 8000;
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

INSTANTIATE_TEST_SUITE_P(
    SystemCalls, SlowPeers,
    testing::Values(SlowPeerCase{"PagesHanded", nullptr},
                    SlowPeerCase{"Written", testing_support::kVmspliceRefused}),
    testing_support::CaseName());

// Where writev(2) takes at most 16 pieces, the least that POSIX allows, every
// flush still goes out: the buffered text and a full batch of prompts are 16.
TEST(SystemCalls, WritesAtMostSixteenPiecesAtOnce) {
  if (const char* why = whyNoPreload(kWritevTakesSixteen)) GTEST_SKIP() << why;
  constexpr int kEntries = 200'000;
  Options options;
  options.preload = kWritevTakesSixteen;
  const Exit exit = runFromFile(threesThenTheEnd(kEntries), options);
  EXPECT_EQ(exit.out, dialogue(kEntries + 2, 3LL * kEntries));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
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
    SystemCalls, PollMisreports,
    testing::Values(MisreportedInput{"AnErrorAlone", "error", false},
                    MisreportedInput{"InputThatIsNotThere", "input", true}),
    testing_support::CaseName());

}  // namespace
