// The ways out that are not the dialogue's own end: input that cannot be
// read, output refused by a pipe without a reader or by the file-size limit,
// no memory for the array, and a failure message written through a standard
// error that stutters.
// Each ends the program as its own kind of failure, and leaves an input file
// to its next reader just after the last byte the program consumed.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <variant>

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
using testing_support::kCallocFails;
using testing_support::kReadFails;
using testing_support::kStderrStutters;
using testing_support::Options;
using testing_support::PrintTo;
using testing_support::repeated;
using testing_support::run;
using testing_support::ScratchDir;
using testing_support::StdoutTo;
using testing_support::whyNoPreload;
using namespace std::chrono_literals;

// A count, then that many numbers of every size and sign, one a line.
std::string manyNumbers(int count) {
  std::string input = std::to_string(count) + "\n";
  std::uint32_t x = 12345;
  for (int i = 0; i < count; ++i) {
    x = x * 1664525u + 1013904223u;
    input += std::to_string(static_cast<std::int32_t>(x)) + "\n";
  }
  return input;
}

enum class StdinFrom { kFile, kPipe, kDirectory, kClosed };

struct ReadFailure {
  const char* name;
  StdinFrom stdinFrom;
  // The input, or a count and as many numbers (manyNumbers), made only for
  // the test that needs them.
  std::variant<std::string, int> input;
  // The bytes read before the read that fails, for a file or a pipe.
  std::size_t failsAfter;
  int error;  // what the failed read says
};

class ReadError : public testing::TestWithParam<ReadFailure> {};

// A read that fails ends input there: the dialogue runs on as for the input
// cut at that byte, and then the program says why on standard error and
// exits with status 1, rather than pass a wrong sum off as the input's. A
// file keeps what the program did not consume for its next reader.
TEST_P(ReadError, EndsInputThereAndFailsTheRun) {
  const ReadFailure& c = GetParam();
  const bool readsTheInput =
      c.stdinFrom == StdinFrom::kFile || c.stdinFrom == StdinFrom::kPipe;
  if (readsTheInput) {
    if (const char* why = whyNoPreload(kReadFails)) GTEST_SKIP() << why;
  }
  const std::string input = std::holds_alternative<int>(c.input)
                                ? manyNumbers(std::get<int>(c.input))
                                : std::get<std::string>(c.input);
  const ScratchDir dir;
  const std::string cut = readsTheInput ? input.substr(0, c.failsAfter) : "";
  Options failing;
  Options whole;
  switch (c.stdinFrom) {
    case StdinFrom::kFile:
      failing.stdinFile = dir.write("input", input);
      whole.stdinFile = dir.write("cut", cut);
      break;
    case StdinFrom::kPipe:
      break;
    case StdinFrom::kDirectory:
      failing.stdinFile = dir.makeDirectory("input");
      break;
    case StdinFrom::kClosed:
      failing.stdinClosed = true;
      break;
  }
  if (readsTheInput) {
    failing.preload = kReadFails;
    failing.environment = {"DYNAMIC_ARRAYS_READ_FAILS_AFTER=" +
                           std::to_string(c.failsAfter)};
  }
  const Exit failed =
      run(c.stdinFrom == StdinFrom::kPipe ? input : "", failing);
  const Exit ended = run(c.stdinFrom == StdinFrom::kPipe ? cut : "", whole);
  ASSERT_EQ(ended.exitCode, 0);
  ASSERT_EQ(ended.err, "");
  EXPECT_EQ(failed.out, ended.out);
  EXPECT_EQ(failed.err, failureMessage("read error", c.error));
  EXPECT_EQ(failed.exitCode, 1);
  if (c.stdinFrom == StdinFrom::kFile) {
    EXPECT_EQ(failed.unreadInput,
              ended.unreadInput + input.substr(c.failsAfter));
  }
}

const std::string kThreeNumbers = "3 4 5 6\nREST\n";
// 3.3 MB of numbers: the first read from a file takes one of the reader's
// blocks, 256 KiB.
constexpr int kNumbersOverBlocks = 300'000;

const ReadFailure kReadFailures[] = {
    {"BeforeTheCountFromAFile", StdinFrom::kFile, kThreeNumbers, 0, EIO},
    {"AmongTheEntriesFromAFile", StdinFrom::kFile, "3 4 5 6\n", 5, EIO},
    // The second block's read fails: the entries of the first are summed,
    // and the token that runs on past it ends where the block does.
    {"AtTheSecondBlockOfAFile", StdinFrom::kFile, kNumbersOverBlocks,
     std::size_t{1} << 18, EIO},
    {"BeforeTheCountFromAPipe", StdinFrom::kPipe, kThreeNumbers, 0, EIO},
    {"AmongTheEntriesFromAPipe", StdinFrom::kPipe, kNumbersOverBlocks, 100'003,
     EIO},
    {"FromADirectory", StdinFrom::kDirectory, "", 0, EISDIR},
    {"FromAClosedStandardInput", StdinFrom::kClosed, "", 0, EBADF},
};

INSTANTIATE_TEST_SUITE_P(Failure, ReadError, testing::ValuesIn(kReadFailures),
                         testing_support::CaseName());

// How many prompts the writer holds back before it writes them.
constexpr int kPromptsPerFlush =
    static_cast<int>(dynamic_arrays::Writer::copiesPerFlush(
        testing_support::kEntryPrompt.size()));

// Numbers "3" after a count that asks for them all: from a file, the first
// write comes with the first full batch of prompts, before the entry of the
// last prompt in it is read. Up to there the program has consumed the count
// and one entry fewer than the batch.
const std::string kThrees = "100000\n" + repeated("3\n", 100'000);
const std::string kThreesUnreadAtTheFirstWrite =
    kThrees.substr(6 + 2 * (kPromptsPerFlush - 1));
static_assert(kPromptsPerFlush < 100'000);

// How the signal that a refused write raises stands when the program
// starts: at its default action, ignored (as a shell's `trap '' PIPE`
// leaves it), or blocked (as a parent's signal mask passes it on).
enum class SignalAtStart { kDefault, kIgnored, kBlocked };

struct RefusedWrite {
  const char* name;
  std::string input;  // from a file
  StdoutTo stdoutTo;  // a broken pipe, or a file with room for 30 bytes
  SignalAtStart signalAtStart;
  int signal;  // the signal that ends the program, or 0
  std::string err;
  std::string unread;  // what the next reader of the input file gets
};

class SignalledWrite : public testing::TestWithParam<RefusedWrite> {};

// A write that raises SIGPIPE or SIGXFSZ ends the program as that signal
// does, without a message, where the signal is at its default action; where
// it is ignored or blocked, the write fails, and the program says so with
// status 1, and a blocked signal stays blocked.
// Either way, the next reader of the input file gets exactly what the
// program did not consume.
TEST_P(SignalledWrite, EndsTheProgramAfterTheGiveBack) {
  const RefusedWrite& c = GetParam();
  const ScratchDir dir;
  Options options;
  options.stdinFile = dir.write("input", c.input);
  options.stdoutTo = c.stdoutTo;
  const int signal = c.stdoutTo == StdoutTo::kBrokenPipe ? SIGPIPE : SIGXFSZ;
  if (c.stdoutTo == StdoutTo::kFile) {
    options.stdoutFile = dir.write("output", "");
    options.fileSizeLimit = 30;
  }
  if (c.signalAtStart == SignalAtStart::kIgnored) {
    options.ignoredSignals = {signal};
  } else if (c.signalAtStart == SignalAtStart::kBlocked) {
    options.blockedSignals = {signal};
  }
  const Exit exit = run("", options);
  EXPECT_EQ(exit.signal, c.signal);
  EXPECT_EQ(exit.exitCode, c.signal != 0 ? -1 : 1);
  EXPECT_EQ(exit.err, c.err);
  EXPECT_EQ(exit.unreadInput, c.unread);
}

const std::string kBrokenPipe = failureMessage("write error", EPIPE);
const std::string kFileTooLarge = failureMessage("write error", EFBIG);

constexpr auto kDefault = SignalAtStart::kDefault;
constexpr auto kIgnored = SignalAtStart::kIgnored;
constexpr auto kBlocked = SignalAtStart::kBlocked;

const RefusedWrite kRefusedWrites[] = {
    {"BrokenPipe", "1 5 rest", StdoutTo::kBrokenPipe, kDefault, SIGPIPE, "",
     " rest"},
    {"BrokenPipeWithTheSignalIgnored", "1 5 rest", StdoutTo::kBrokenPipe,
     kIgnored, 0, kBrokenPipe, " rest"},
    {"BrokenPipeWithTheSignalBlocked", "1 5 rest", StdoutTo::kBrokenPipe,
     kBlocked, 0, kBrokenPipe, " rest"},
    {"FileSizeLimit", "1 5 rest", StdoutTo::kFile, kDefault, SIGXFSZ, "",
     " rest"},
    {"FileSizeLimitWithTheSignalIgnored", "1 5 rest", StdoutTo::kFile, kIgnored,
     0, kFileTooLarge, " rest"},
    {"FileSizeLimitWithTheSignalBlocked", "1 5 rest", StdoutTo::kFile, kBlocked,
     0, kFileTooLarge, " rest"},
    // The first write comes in the middle of the input, with the reader's
    // block read far ahead.
    {"BrokenPipeInTheMiddleOfTheInput", kThrees, StdoutTo::kBrokenPipe,
     kDefault, SIGPIPE, "", kThreesUnreadAtTheFirstWrite},
    {"FileSizeLimitInTheMiddleOfTheInput", kThrees, StdoutTo::kFile, kDefault,
     SIGXFSZ, "", kThreesUnreadAtTheFirstWrite},
    {"FileSizeLimitInTheMiddleWithTheSignalIgnored", kThrees, StdoutTo::kFile,
     kIgnored, 0, kFileTooLarge, kThreesUnreadAtTheFirstWrite},
};

INSTANTIATE_TEST_SUITE_P(Failure, SignalledWrite,
                         testing::ValuesIn(kRefusedWrites),
                         testing_support::CaseName());

// A SIGPIPE sent from outside, while the program waits for its count, is
// held like one its own write raises: the dialogue runs on to its end, and
// then the signal ends the program.
TEST(Failure, SigpipeFromOutsideEndsTheProgramAfterTheDialogue) {
  Child child;
  ASSERT_TRUE(child.awaitOutput(testing_support::kCountPrompt));
  ASSERT_TRUE(child.awaitAsleep()) << "the program does not wait for input";
  ASSERT_EQ(::kill(child.pid(), SIGPIPE), 0);
  child.send("2 3 4\n");
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_EQ(exit.out, dialogue(2, 7));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.signal, SIGPIPE);
}

struct NoMemoryCase {
  const char* name;
  std::string input;
  std::string out;
  std::string err;
  int exitCode;
};

class NoMemory : public testing::TestWithParam<NoMemoryCase> {};

// Where no memory can be had at all, a count that asks for no numbers needs
// no block, and the dialogue runs to its end; any other stops with the
// memory message.
TEST_P(NoMemory, OnlyACountThatAsksForNumbersNeedsABlock) {
  if (const char* why = whyNoPreload(kCallocFails)) GTEST_SKIP() << why;
  const NoMemoryCase& c = GetParam();
  Options options;
  options.preload = kCallocFails;
  const Exit exit = run(c.input, options);
  EXPECT_EQ(exit.out, c.out);
  EXPECT_EQ(exit.err, c.err);
  EXPECT_EQ(exit.exitCode, c.exitCode);
}

const std::string kHead = std::string(testing_support::kTitle) +
                          std::string(testing_support::kCountPrompt);

const NoMemoryCase kNoMemoryCases[] = {
    {"CountOfZero", "0 5", dialogue(0, 0), "", 0},
    {"NegativeCount", "-4 5", dialogue(0, 0), "", 0},
    {"CountThatIsNoNumber", "abc", dialogue(0, 0), "", 0},
    {"NoCountAtAll", "", dialogue(0, 0), "", 0},
    {"CountOfOne", "1 5", kHead,
     "dynamic-arrays: not enough memory for 1 numbers\n", 1},
};

INSTANTIATE_TEST_SUITE_P(Failure, NoMemory, testing::ValuesIn(kNoMemoryCases),
                         testing_support::CaseName());

// Standard error may be interrupted, full for now, or take part of a write:
// the message still arrives whole.
TEST(Failure, MessageArrivesWholeThroughAStutteringStandardError) {
  if (const char* why = whyNoPreload(kStderrStutters)) GTEST_SKIP() << why;
  Options options;
  options.preload = kStderrStutters;
  options.stdoutTo = StdoutTo::kDevFull;
  const Exit exit = run("2 3 4\n", options);
  EXPECT_EQ(exit.err, failureMessage("write error", ENOSPC));
  EXPECT_EQ(exit.exitCode, 1);
}

}  // namespace
