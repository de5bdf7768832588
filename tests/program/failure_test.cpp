// The ways out that are not the dialogue's own end: input that cannot be
// read, output refused by a pipe without a reader or by the file-size limit,
// no memory for the array, a wait for input or for room that cannot be made
// (which, while pages are handed to a pipe that blocks, only ends the
// handing), an offset that cannot be given back, and a failure message
// written through a standard error that stutters.
// Each ends the program as its own kind of failure, and leaves an input file
// to its next reader just after the last byte the program consumed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "io/output/writer.h"
#include "support/child.h"
#include "support/named_cases.h"
#include "support/preloads.h"
#include "support/program_calls.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

namespace {

using testing_support::Child;
using testing_support::dialogue;
using testing_support::Exit;
using testing_support::failureMessage;
using testing_support::kCallocFails;
using testing_support::kCountPrompt;
using testing_support::kDone;
using testing_support::kHead;
using testing_support::kPollFails;
using testing_support::kPromptsPerFlush;
using testing_support::kReadFails;
using testing_support::kSeekFails;
using testing_support::kStderrStutters;
using testing_support::Options;
using testing_support::PrintTo;
using testing_support::readsBeforeInput;
using testing_support::repeated;
using testing_support::run;
using testing_support::runFromFile;
using testing_support::ScratchDir;
using testing_support::StdoutTo;
using testing_support::threesThenTheEnd;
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

// Where standard input comes from: a file; a pipe that the test writes the
// input into and then closes, or leaves open; a directory; or nowhere.
enum class StdinFrom { kFile, kPipe, kPipeLeftOpen, kDirectory, kClosed };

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
    case StdinFrom::kPipeLeftOpen:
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
    // 6.6 MB, read in segments on several processors: the byte that cannot
    // be read lies in one of them, which takes nothing, and neither does any
    // after it; the reader reads on up to that byte and fails there.
    {"InASegmentOfAFile", StdinFrom::kFile, 600'000, 2'000'000, EIO},
    {"BeforeTheCountFromAPipe", StdinFrom::kPipe, kThreeNumbers, 0, EIO},
    {"AmongTheEntriesFromAPipe", StdinFrom::kPipe, kNumbersOverBlocks, 100'003,
     EIO},
    {"FromADirectory", StdinFrom::kDirectory, "", 0, EISDIR},
    {"FromAClosedStandardInput", StdinFrom::kClosed, "", 0, EBADF},
};

INSTANTIATE_TEST_SUITE_P(Failure, ReadError, testing::ValuesIn(kReadFailures),
                         testing_support::CaseName());

// Numbers "3" after a count that asks for them all: from a file, the first
// write comes with the first full batch of prompts, before the entry of the
// last prompt in it is read. Up to there the program has consumed the count
// and one entry fewer than the batch.
const std::string kThrees = "100000\n" + repeated("3\n", 100'000);
const std::string kThreesUnreadAtTheFirstWrite =
    kThrees.substr(static_cast<std::size_t>(6 + 2 * (kPromptsPerFlush - 1)));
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

const NoMemoryCase kNoMemoryCases[] = {
    {"CountOfZero", "0 5", dialogue(0, 0), "", 0},
    {"NegativeCount", "-4 5", dialogue(0, 0), "", 0},
    {"CountThatIsNoNumber", "abc", dialogue(0, 0), "", 0},
    {"NoCountAtAll", "", dialogue(0, 0), "", 0},
    {"CountOfOne", "1 5", kHead, testing_support::noMemoryMessage(1), 1},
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

// How a run that fails ends: what reached standard output (where it is a
// pipe), standard error, the exit status, and what is left of an input file
// for its next reader.
struct Outcome {
  std::optional<std::string> out;
  std::string err;
  int exitCode = 0;
  std::optional<std::string> unread;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{out " << testing::PrintToString(o.out) << ", err "
      << testing::PrintToString(o.err) << ", exit " << o.exitCode << ", unread "
      << testing::PrintToString(o.unread) << "}";
}

struct FailureCase {
  const char* name;
  std::string input;
  StdinFrom stdinFrom;
  StdoutTo stdoutTo;
  std::optional<rlim_t> addressSpaceLimit;
  Outcome expected;
};

class FailedRun : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, SaysWhyAndExitsOne) {
  const FailureCase& c = GetParam();
  if (c.addressSpaceLimit) {
    if (const char* why = testing_support::whyNoAddressSpaceLimit()) {
      GTEST_SKIP() << why;
    }
  }
  Options options;
  options.stdoutTo = c.stdoutTo;
  options.addressSpaceLimit = c.addressSpaceLimit;
  const testing_support::ScratchDir dir;
  if (c.stdinFrom == StdinFrom::kFile) {
    options.stdinFile = dir.write("input", c.input);
  }
  testing_support::Child child(options);
  if (c.stdinFrom == StdinFrom::kPipe) {
    child.send(c.input);
    child.endInput();
  }
  const Exit exit = child.wait(10s);
  EXPECT_FALSE(exit.timedOut);
  Outcome outcome{std::nullopt, exit.err, exit.exitCode, std::nullopt};
  if (c.stdoutTo == StdoutTo::kPipe) outcome.out = exit.out;
  if (c.stdinFrom == StdinFrom::kFile) outcome.unread = exit.unreadInput;
  EXPECT_EQ(outcome, c.expected);
}

// Spelled out, apart from noMemoryMessage(), so that a mistake there cannot
// hide one in the program.
const std::string kNoRoomFor2000000000 =
    "dynamic-arrays: not enough memory for 2000000000 numbers\n";
// A count above the range reads as INT_MAX.
const std::string kNoRoomForIntMax =
    "dynamic-arrays: not enough memory for 2147483647 numbers\n";
const std::string kDeviceFull =
    testing_support::failureMessage("write error", ENOSPC);
const std::string kBadDescriptor =
    testing_support::failureMessage("write error", EBADF);
constexpr rlim_t kLittleMemory = rlim_t{256} << 20;

const FailureCase kFailureCases[] = {
    // The array does not fit.
    {"NoRoomForTheArrayFromAFile",
     "2000000000 1 2",
     StdinFrom::kFile,
     StdoutTo::kPipe,
     kLittleMemory,
     {kHead, kNoRoomFor2000000000, 1, " 1 2"}},
    {"NoRoomForTheArrayFromAPipe",
     "2000000000 1 2",
     StdinFrom::kPipe,
     StdoutTo::kPipe,
     kLittleMemory,
     {kHead, kNoRoomFor2000000000, 1, {}}},
    {"NoRoomForACountAboveTheRangeFromAFile",
     "99999999999 1 2",
     StdinFrom::kFile,
     StdoutTo::kPipe,
     kLittleMemory,
     {kHead, kNoRoomForIntMax, 1, " 1 2"}},
    {"NoRoomForACountAboveTheRangeFromAPipe",
     "99999999999 1 2",
     StdinFrom::kPipe,
     StdoutTo::kPipe,
     kLittleMemory,
     {kHead, kNoRoomForIntMax, 1, {}}},

    // Output cannot be written. It fails at the first flush, whichever
    // result line that is.
    {"FullDeviceFromAFile",
     "2 3 4 REST",
     StdinFrom::kFile,
     StdoutTo::kDevFull,
     {},
     {{}, kDeviceFull, 1, " REST"}},
    {"FullDevice",
     "3 4 5 6\n",
     StdinFrom::kPipe,
     StdoutTo::kDevFull,
     {},
     {{}, kDeviceFull, 1, {}}},
    {"FullDeviceWithNoInput",
     "",
     StdinFrom::kPipe,
     StdoutTo::kDevFull,
     {},
     {{}, kDeviceFull, 1, {}}},
    {"ClosedOutput",
     "3 4 5 6\n",
     StdinFrom::kPipe,
     StdoutTo::kClosed,
     {},
     {{}, kBadDescriptor, 1, {}}},
    {"ClosedOutputWithNoInput",
     "",
     StdinFrom::kPipe,
     StdoutTo::kClosed,
     {},
     {{}, kBadDescriptor, 1, {}}},
    // The first flush is before waiting for the count, long before the end
    // of input, which never comes.
    {"FullDeviceWhileInputIsStillComing",
     "",
     StdinFrom::kPipeLeftOpen,
     StdoutTo::kDevFull,
     {},
     {{}, kDeviceFull, 1, {}}},
};

INSTANTIATE_TEST_SUITE_P(Failure, FailedRun, testing::ValuesIn(kFailureCases),
                         testing_support::CaseName());

TEST(Failure, ReaderThatGoesAwayEndsTheProgram) {
  testing_support::Child child;
  std::string input = "1000000\n";
  for (int i = 0; i < 1000000; ++i) input += "1\n";
  child.send(input);
  child.endInput();
  ASSERT_TRUE(child.awaitOutput(testing_support::kEntryPrompt));
  child.closeOutput();
  const Exit exit = child.wait(30s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.signal, SIGPIPE);
}

// The prompts' pages go into the pipe with vmsplice(2), which fails as a
// write does once the reader has gone, and raises SIGPIPE: the program ends
// by it, or with the error where it is ignored, only after giving back the
// input, which then starts just after the last number read before one of
// its writes of a batch (which one depends on how far the reader got).
TEST(Failure, ReaderThatGoesAwayFromHandedPagesGetsTheInputBack) {
  // 32 MB of prompts, many times what the pipe holds, in 33 writes.
  constexpr long kEntries = 2'000'000;
  const std::string count = std::to_string(kEntries);
  const std::string input = count + "\n" + repeated("3\n", kEntries);
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE at its default");
    const ScratchDir dir;
    Options options;
    options.stdinFile = dir.write("input", input);
    if (ignored) options.ignoredSignals = {SIGPIPE};
    testing_support::Child child(options);
    ASSERT_TRUE(child.awaitOutput(testing_support::kEntryPrompt));
    child.closeOutput();
    const Exit exit = child.wait(30s);
    EXPECT_EQ(exit.signal, ignored ? 0 : SIGPIPE);
    EXPECT_EQ(exit.err, ignored ? kBrokenPipe : "");
    // Before the write of batch k, the entries up to the one before its
    // last prompt's are read; before the last write, all of them.
    bool atAWrite = exit.unreadInput == "\n";
    for (long batch = 1; batch * kPromptsPerFlush <= kEntries; ++batch) {
      atAWrite =
          atAWrite || exit.unreadInput ==
                          input.substr(count.size() +
                                       static_cast<std::size_t>(
                                           2 * (batch * kPromptsPerFlush - 1)));
    }
    EXPECT_TRUE(atAWrite) << exit.unreadInput.size() << " bytes left unread";
  }
}

// A file whose offset cannot be moved back would leave its next reader
// without the bytes read ahead: the program says so, with status 1.
TEST(Failure, SaysSoWhenUnreadInputCannotBeGivenBack) {
  if (const char* why = whyNoPreload(kSeekFails)) GTEST_SKIP() << why;
  Options options;
  options.preload = kSeekFails;
  const Exit exit = runFromFile("2 3 4\nREST\n", options);
  EXPECT_EQ(exit.out, dialogue(2, 7));
  EXPECT_EQ(exit.err, failureMessage("cannot give back unread input", EIO));
  EXPECT_EQ(exit.exitCode, 1);
}

// A poll(2) that fails cannot wait: here RLIMIT_NOFILE falls to 0 while the
// program waits for its count, and every poll after that fails with EINVAL.
// The read it was to wait for has then failed, as any read that fails: the
// dialogue runs on as at the end of input, and the program says why with
// status 1, after a handful of reads rather than spinning on EAGAIN.
TEST(Failure, AWaitThatCannotBeMadeIsAReadError) {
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
TEST(Failure, AWaitForInputThatCannotBeMadeIsAReadError) {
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
// are no more writes than pages that came out, and a few more. The pipe
// that the prompts' pages are handed to is raised to 1 MiB: the 16 MB of
// prompts for a count of a million, most of them owed once the input has
// ended, fill that too.
TEST(Failure, AWaitForRoomThatCannotBeMadeIsAWriteError) {
  if (const char* why = whyNoPreload(kPollFails)) GTEST_SKIP() << why;
  constexpr int kEntries = 100'000;
  Options options;
  options.preload = kPollFails;
  options.nonBlocking = true;
  options.outputPipeSize = 4096;
  options.inputInClosedPipe = "1000000\n" + repeated("3\n", kEntries);
  const Exit exit = run("", options);
  EXPECT_EQ(exit.err, failureMessage("write error", ENOMEM));
  EXPECT_EQ(exit.exitCode, 1);
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_LE(exit.kernel.writeCalls,
            static_cast<long>(exit.out.size() / 4096) + 4);
}

// Where the pipe blocks, a wait for room that cannot be made while the
// prompts' pages are handed over stops the handing, not the run: the writer
// writes the rest of that flush from where the handing stopped, and all
// that follows. Past its first line, nothing is read from the pipe until
// the program sleeps in that write, so the pipe, raised to 1 MiB, is full
// by then: every byte must arrive once and in order. On one processor, the
// program waits for nothing else.
TEST(Failure, HandingThatCannotWaitForRoomIsWrittenOnFromWhereItStopped) {
  if (const char* why = whyNoPreload(kPollFails)) GTEST_SKIP() << why;
  constexpr int kEntries = 300'000;
  const ScratchDir dir;
  Options options;
  options.preload = kPollFails;
  options.processors = 1;
  options.stdinFile = dir.write("input", threesThenTheEnd(kEntries));
  Child child(options);
  ASSERT_TRUE(child.awaitOutput(kCountPrompt));
  EXPECT_TRUE(child.awaitAsleep()) << "the program never waits for room";
  const Exit exit = child.wait();
  EXPECT_TRUE(exit.out == dialogue(kEntries + 2, 3LL * kEntries))
      << exit.out.size() << " bytes arrived";
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

}  // namespace
