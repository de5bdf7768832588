// The writer on its own, in the test's process: what each kind of value
// writes, which kinds it refuses rather than write them as something else,
// and every byte arriving once and in order through pipes that take a write
// only in part, fail it for now, or fail it for good.
#include "io/output/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/interrupt.h"
#include "support/named_cases.h"
#include "support/scratch_dir.h"
#include "support/skips.h"
#include "support/writer_check.h"

namespace {

using dynamic_arrays::endLine;
using dynamic_arrays::Writer;
using testing_support::Drain;
using testing_support::expectedBytes;
using testing_support::kRepeatedTexts;
using testing_support::PrintTo;
using testing_support::Step;
using testing_support::whereBytesDiffer;
using testing_support::writeThroughPipe;
using testing_support::WrittenWriter;
using Kind = Step::Kind;

template <typename T>
concept Writable = requires(Writer& out, T value) {
  out << value;
};

// A bool must not pass for a number, nor wide characters.
static_assert(!Writable<bool>);
static_assert(!Writable<wchar_t>);
static_assert(!Writable<char8_t>);
static_assert(!Writable<unsigned char>);
static_assert(Writable<char>);
static_assert(Writable<unsigned short>);
static_assert(Writable<long long>);
static_assert(Writable<const int*>);

// Writes through a Writer into a pipe, and returns what came out of it.
template <typename Write>
std::string written(Write write) {
  return writeThroughPipe(Drain{}, write).bytes;
}

TEST(Writer, CharactersAsCharacters) {
  EXPECT_EQ(written([](Writer& out) { out << 'x' << '\n'
                                          << ' ' << '0'; }),
            "x\n 0");
}

TEST(Writer, IntegersOfEveryWidthInDecimal) {
  EXPECT_EQ(written([](Writer& out) {
              out << short{-7} << ' ' << 0 << ' '
                  << std::numeric_limits<int>::min() << ' '
                  << std::numeric_limits<std::int64_t>::min() << ' '
                  << std::numeric_limits<std::uint64_t>::max() << ' '
                  << std::uint16_t{65535};
            }),
            "-7 0 -2147483648 -9223372036854775808 18446744073709551615 "
            "65535");
}

TEST(Writer, PointersAndTheEndOfALine) {
  const int* null = nullptr;
  const auto* at = reinterpret_cast<const int*>(std::uintptr_t{0xbeef0});
  EXPECT_EQ(written([&](Writer& out) {
              out << null << endLine << at << endLine << "text" << endLine;
            }),
            "0\n0xbeef0\ntext\n");
}

// One page: a write into it, when it is empty, takes exactly one page, so
// that the first write of a script is cut at byte 4096 of its output.
constexpr int kOnePage = 4096;
constexpr std::size_t kPrompt = 16;  // kRepeatedTexts[0]
constexpr std::size_t kOdd = 7;      // kRepeatedTexts[1]
constexpr std::size_t kPerBlock = Writer::copiesPerBlock(kOdd);
constexpr std::size_t kPerFlush = Writer::copiesPerFlush(kOdd);
constexpr std::size_t kPromptCopiesPerFlush = Writer::copiesPerFlush(kPrompt);
static_assert(kRepeatedTexts[0].text().size() == kPrompt &&
              kRepeatedTexts[1].text().size() == kOdd);

// The writer knows a repeated text by its address and size, so nothing whose
// bytes could change at one address can be made into one: a buffer, a
// pointer or a view does not make a RepeatedText; only a string literal
// does.
static_assert(
    !std::is_constructible_v<dynamic_arrays::RepeatedText, char (&)[4]>);
static_assert(
    !std::is_constructible_v<dynamic_arrays::RepeatedText, const char (&)[4]>);
static_assert(
    !std::is_constructible_v<dynamic_arrays::RepeatedText, const char*>);
static_assert(
    !std::is_constructible_v<dynamic_arrays::RepeatedText, std::string_view>);

struct WriterCase {
  const char* name;
  std::vector<Step> script;
  Drain drain;
  // The write calls the script must take; 0 leaves them unchecked, where the
  // far end's pace decides them.
  long writeCalls = 0;
};

class WriterThroughPipe : public testing::TestWithParam<WriterCase> {};

// The script carried out on a writer of `AnyWriter`'s sizes into a pipe:
// every byte arrives once and in order, in the write calls the case says.
// A writer that hands pages over makes its flushes where one that writes
// them does, but in other calls: only the one that writes is counted.
template <typename AnyWriter>
void expectArrival(const WriterCase& c) {
  const auto arrival = writeThroughPipe<AnyWriter>(c.script, c.drain);
  EXPECT_EQ(whereBytesDiffer(arrival.bytes, expectedBytes(c.script)), "");
  if (c.writeCalls != 0 && !AnyWriter::kHandsPagesToPipes) {
    if (const char* why = testing_support::whyNoSystemCallCounts()) {
      GTEST_SKIP() << why;
    }
    EXPECT_EQ(arrival.writeCalls, c.writeCalls);
  }
}

TEST_P(WriterThroughPipe, EveryByteArrivesOnceAndInOrder) {
  {
    SCOPED_TRACE("the program's writer, handing pages over");
    expectArrival<Writer>(GetParam());
  }
  SCOPED_TRACE("the same, writing them");
  expectArrival<testing_support::WrittenWriter>(GetParam());
}

const Drain kPartial{kOnePage, true, {1000, 4096, 1}};
const Drain kWhole{};  // blocking: every write is taken whole

Step text(std::uint64_t bytes) { return {Kind::kText, bytes}; }
Step copies(std::uint64_t n, int which = 1) {
  return {Kind::kRepeated, n, which};
}
Step copiesAtOnce(std::uint64_t n, int which = 1) {
  return {Kind::kRepeatedAll, n, which};
}

const WriterCase kWriterCases[] = {
    // The first write is cut at byte 4096, which falls inside the buffered
    // text, on its end, or inside the first block of copies; with 2 bytes of
    // text, a cut at 16 pages falls on the end of the first block.
    {"CutInsideTheBufferedText", {text(5000), copies(1000)}, kPartial},
    {"CutOnTheEndOfTheBufferedText", {text(4096), copies(1000)}, kPartial},
    {"CutInsideACopyBlock", {text(100), copies(1000)}, kPartial},
    {"CutOnTheEndOfACopyBlock",
     {text(std::uint64_t{kOnePage} * 16 - kPerBlock * kOdd),
      copies(kPerBlock * 2)},
     kPartial},
    {"CutInsidePromptCopies", {text(10), copies(1000, 0)}, kPartial},
    // Larger than the whole buffer, three times over and a bit: written a
    // buffer at a time.
    {"TextLargerThanTheBuffer", {text(3 * Writer::kCapacity + 5)}, kWhole, 4},
    {"TextLargerThanTheBufferCutShort",
     {copies(3), text(Writer::kCapacity + 1), copies(3)},
     kPartial},
    // Each change of repeated text first writes the copies of the other, as
    // does text after copies: four writes here.
    {"SecondRepeatedTextAndBack",
     {copies(10, 0), copies(10, 1), text(3), copies(10, 0), copies(5, 1)},
     kWhole,
     4},
    {"SecondRepeatedTextAndBackCutShort",
     {copies(300, 0), copies(700, 1), copies(300, 0), text(9)},
     kPartial},
    // Copies up to each batching boundary, on it, and past it, written one
    // by one or all at once: a flush each time a batch is full, and one at
    // the end for the rest.
    {"CopiesOneShortOfABlock", {text(1), copies(kPerBlock - 1)}, kWhole, 1},
    {"CopiesFillingABlock", {text(1), copies(kPerBlock)}, kWhole, 1},
    {"CopiesOnePastABlock", {text(1), copies(kPerBlock + 1)}, kWhole, 1},
    {"CopiesOneShortOfABatch", {copies(kPerFlush - 1)}, kWhole, 1},
    {"CopiesFillingABatch", {copies(kPerFlush)}, kWhole, 1},
    {"CopiesOnePastABatch", {copies(kPerFlush + 1)}, kWhole, 2},
    {"CopiesFillingTwoBatches", {copies(2 * kPerFlush)}, kWhole, 2},
    {"PromptsOneShortOfABatch",
     {copies(kPromptCopiesPerFlush - 1, 0)},
     kWhole,
     1},
    {"PromptsFillingABatch", {copies(kPromptCopiesPerFlush, 0)}, kWhole, 1},
    {"PromptsOnePastABatch", {copies(kPromptCopiesPerFlush + 1, 0)}, kWhole, 2},
    {"AllAtOnceOneShortOfABatch", {copiesAtOnce(kPerFlush - 1)}, kWhole, 1},
    {"AllAtOnceFillingABatch", {copiesAtOnce(kPerFlush)}, kWhole, 1},
    {"AllAtOnceOnePastABatch", {copiesAtOnce(kPerFlush + 1)}, kWhole, 2},
    {"AllAtOnceAfterSomeOneByOne",
     {copies(kPerFlush - 2), copiesAtOnce(kPerFlush + 3)},
     kWhole,
     3},
    {"AllAtOnceOfTheOtherText",
     {copies(5, 0), copiesAtOnce(kPerBlock + 1), copiesAtOnce(0, 0), text(2)},
     kWhole,
     3},
    // Texts of the same size are still other texts, each change a write.
    {"SameSizeTextsInTurn",
     {copies(3, 1), copies(3, 2), copiesAtOnce(3, 1), copiesAtOnce(2, 2),
      copies(2, 0), copies(2, 3), copiesAtOnce(2, 0)},
     kWhole,
     7},
    // No copies of another text are no change of text: one write.
    {"NoCopiesOfTheOtherText",
     {copies(5, 0), copiesAtOnce(0, 1), copies(5, 0)},
     kWhole,
     1},
    // A full pipe fails writes with EAGAIN until the far end makes room, a
    // byte at a time or more.
    {"EveryKindThroughAFullPipe",
     {text(70000),
      copies(kPerFlush + 9),
      {Kind::kSigned, ~std::uint64_t{0}},
      {Kind::kPointer, 0xbeef0},
      {Kind::kEndLine},
      copiesAtOnce(5000, 0),
      {Kind::kUnsigned, 42},
      {Kind::kFlush},
      text(3)},
     kPartial},
};

INSTANTIATE_TEST_SUITE_P(Writer, WriterThroughPipe,
                         testing::ValuesIn(kWriterCases),
                         testing_support::CaseName());

// Writer::repeat writes its copies in the same flushes as that many `<<`
// would: after the copies, and after one more, as many writes have gone out
// either way. A batch of copies is written as soon as it is full, not held
// past it.
TEST(Writer, RepeatFlushesWhereCopiesOneByOneWould) {
  constexpr dynamic_arrays::RepeatedText odd = kRepeatedTexts[1];
  for (const std::size_t copies :
       {kPerFlush - 1, kPerFlush, kPerFlush + 1, 2 * kPerFlush}) {
    SCOPED_TRACE(copies);
    auto writesAfterEachStep = [&](bool atOnce) {
      std::vector<long> writes;
      testing_support::writeThroughPipe<WrittenWriter>(
          kWhole, [&](WrittenWriter& out) {
            const long start = testing_support::writeCallsOfThisThread();
            if (atOnce) {
              out.repeat(odd, copies);
            } else {
              for (std::size_t i = 0; i < copies; ++i) out << odd;
            }
            writes.push_back(testing_support::writeCallsOfThisThread() - start);
            out << odd;
            writes.push_back(testing_support::writeCallsOfThisThread() - start);
          });
      return writes;
    };
    const std::vector<long> oneByOne = writesAfterEachStep(false);
    if (const char* why = testing_support::whyNoSystemCallCounts()) {
      GTEST_SKIP() << why;
    }
    EXPECT_EQ(writesAfterEachStep(true), oneByOne);
  }
}

// Where the program reads many entries before it writes their prompts, it
// asks how many copies can wait unwritten: that many are counted without a
// write, one more writes, and a text not being repeated gets none.
TEST(Writer, CountsTheCopiesThatCanWaitUnwritten) {
  constexpr dynamic_arrays::RepeatedText prompt = kRepeatedTexts[0];
  constexpr dynamic_arrays::RepeatedText odd = kRepeatedTexts[1];
  testing_support::writeThroughPipe<WrittenWriter>(
      kWhole, [&](WrittenWriter& out) {
        const auto writes = [start =
                                 testing_support::writeCallsOfThisThread()] {
          return testing_support::writeCallsOfThisThread() - start;
        };
        EXPECT_EQ(out.copiesBeforeWrite(odd), 0u);
        out << "text first " << odd;
        EXPECT_EQ(out.copiesBeforeWrite(odd), kPerFlush - 2);
        EXPECT_EQ(out.copiesBeforeWrite(prompt), 0u);
        out.repeat(odd, kPerFlush - 4);
        EXPECT_EQ(out.copiesBeforeWrite(odd), 2u);
        out << odd;
        out.repeat(odd, 1);
        if (const char* why = testing_support::whyNoSystemCallCounts()) {
          GTEST_SKIP() << why;
        }
        EXPECT_EQ(writes(), 0);
        EXPECT_EQ(out.copiesBeforeWrite(odd), 0u);
        out << odd;
        EXPECT_GT(writes(), 0);
        EXPECT_EQ(out.copiesBeforeWrite(odd), kPerFlush - 1);
      });
}

// The edges of a writer of any sizes, each where the writer's own sizes
// put it; for writers a few dozen bytes wide, every one is a few bytes of
// output away, and a pipe of one page cuts writes among them.
template <typename AnyWriter>
std::vector<WriterCase> edgesOf() {
  constexpr std::size_t kBlock = AnyWriter::copiesPerBlock(kOdd);
  constexpr std::size_t kBatch = AnyWriter::copiesPerFlush(kOdd);
  constexpr std::size_t kPrompts = AnyWriter::copiesPerFlush(kPrompt);
  // One write for each batch full, and one for the rest.
  auto writesFor = [](std::size_t copies, std::size_t perFlush) -> long {
    return static_cast<long>(copies / perFlush + (copies % perFlush != 0));
  };
  return {
      {"TextOfThreeBuffersAndABit",
       {text(3 * AnyWriter::kCapacity + 5)},
       kWhole,
       4},
      {"CopiesOneShortOfABlock",
       {text(1), copies(kBlock - 1)},
       kWhole,
       writesFor(kBlock - 1, kBatch)},
      {"CopiesOnePastABlock",
       {text(1), copies(kBlock + 1)},
       kWhole,
       writesFor(kBlock + 1, kBatch)},
      {"CopiesFillingABatch", {copies(kBatch)}, kWhole, 1},
      {"CopiesOnePastABatch", {copies(kBatch + 1)}, kWhole, 2},
      {"PromptsOnePastABatch", {copies(kPrompts + 1, 0)}, kWhole, 2},
      {"AllAtOnceFillingABatch", {copiesAtOnce(kBatch)}, kWhole, 1},
      {"AllAtOnceOnePastABatch", {copiesAtOnce(kBatch + 1)}, kWhole, 2},
      {"AllAtOnceAfterSomeOneByOne",
       {copies(kBatch - 1), copiesAtOnce(kBatch + 2)},
       kWhole,
       3},
      {"NoCopiesOfTheOtherText",
       {copies(2, 0), copiesAtOnce(0, 1), copies(3, 0)},
       kWhole,
       writesFor(5, kPrompts)},
      {"EveryKindCutByAOnePagePipe",
       {text(5000),
        copies(3 * kBatch + 1),
        copiesAtOnce(700, 0),
        {Kind::kSigned, ~std::uint64_t{0}},
        copies(kPrompts, 0),
        text(4096),
        copiesAtOnce(kBatch - 1),
        {Kind::kEndLine},
        text(3)},
       kPartial},
  };
}

// The edges of writers of other sizes, each on its writer: two prompts a
// block and three blocks a flush (SmallWriter); one prompt a block and two
// blocks a flush (TinyWriter); each of these handing its pages over to the
// pipe, whose pieces then take a page each, so that a one-page pipe takes a
// piece at a time; and a copy block too small for the prompt,
// whose copies are written as text, one by one or all at once, through the
// buffer and past its end (NarrowWriter).
struct SizedWriterCase {
  std::string name;  // the writer's, then the case's
  WriterCase c;
  void (*expect)(const WriterCase&);
};

template <typename AnyWriter>
void addCases(std::vector<SizedWriterCase>& cases, const char* writer,
              const std::vector<WriterCase>& edges) {
  for (const WriterCase& c : edges) {
    cases.push_back(
        {std::string(writer) + c.name, c, expectArrival<AnyWriter>});
  }
}

static_assert(testing_support::NarrowWriter::kCopyBlockSize < kPrompt);

std::vector<SizedWriterCase> sizedWriterCases() {
  using testing_support::HandingSmallWriter;
  using testing_support::HandingTinyWriter;
  using testing_support::NarrowWriter;
  using testing_support::SmallWriter;
  using testing_support::TinyWriter;
  std::vector<SizedWriterCase> cases;
  addCases<SmallWriter>(cases, "Small", edgesOf<SmallWriter>());
  addCases<TinyWriter>(cases, "Tiny", edgesOf<TinyWriter>());
  addCases<HandingSmallWriter>(cases, "HandingSmall",
                               edgesOf<HandingSmallWriter>());
  addCases<HandingTinyWriter>(cases, "HandingTiny",
                              edgesOf<HandingTinyWriter>());
  addCases<NarrowWriter>(
      cases, "Narrow",
      {{"PromptsOneByOne", {text(3), copies(5, 0), text(2)}, kWhole},
       {"PromptsAllAtOnce", {text(3), copiesAtOnce(5, 0), text(2)}, kWhole},
       {"PromptsAllAtOncePastTheBuffer",
        {copies(2, 1), copiesAtOnce(13, 0), copiesAtOnce(3, 1)},
        kPartial}});
  return cases;
}

class SizedWriterThroughPipe : public testing::TestWithParam<SizedWriterCase> {
};
TEST_P(SizedWriterThroughPipe, EveryByteArrivesOnceAndInOrder) {
  GetParam().expect(GetParam().c);
}
INSTANTIATE_TEST_SUITE_P(Writer, SizedWriterThroughPipe,
                         testing::ValuesIn(sizedWriterCases()),
                         testing_support::CaseName());

// Carries `script` out on a Writer into the file at `path`, which may grow to
// `room` bytes, then exits with status 0, or 3 if the file cannot be set up.
[[noreturn]] void writeToFileWithRoomFor(rlim_t room, const std::string& path,
                                         const std::vector<Step>& script) {
  const rlimit limit{room, room};
  ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
  auto out = std::make_unique<Writer>(fd);
  testing_support::carryOut(script, *out);
  std::_Exit(0);
}

// A write that fails for good in the middle of a batch ends the program with
// status 1 and the error on standard error, and leaves what was written
// before it, every byte once. A file with room for 5000 bytes takes the first
// write in part and refuses the next.
TEST(WriterDeathTest, FailedWriteInTheMiddleOfABatchEndsTheProgram) {
  const testing_support::ScratchDir dir;
  const std::string path = dir.write("out", "");
  const std::vector<Step> script = {text(3000), copies(1000)};
  EXPECT_EXIT(writeToFileWithRoomFor(5000, path, script),
              testing::ExitedWithCode(1),
              "^dynamic-arrays: write error: File too large\n$");
  std::ifstream file(path, std::ios::binary);
  const std::string arrived{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(whereBytesDiffer(arrived, expectedBytes(script).substr(0, 5000)),
            "");
}

// Handed pages are read from the pipe when its reader gets to them, however
// long after: the block they came from is never written again, not even for
// a text of the same size that comes next. The other texts' block is filled
// again for each, so a whole block of its copies is written, not handed:
// here a third text fills it while the pipe still holds the second's. Here
// nothing is read until all is written, and the pipe, raised to 1 MiB,
// holds it all.
TEST(Writer, HandedPagesStayAsTheyWereUntilTheyAreRead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::size_t perBlock = Writer::copiesPerBlock(kPrompt);
  const std::vector<Step> script = {copies(perBlock, 0), {Kind::kFlush},
                                    copies(perBlock, 3), {Kind::kFlush},
                                    copies(perBlock, 0), copies(perBlock, 3),
                                    copies(kPerBlock, 1)};
  {
    auto out = std::make_unique<Writer>(fds[1]);
    testing_support::carryOut(script, *out);
  }
  ::close(fds[1]);
  std::string arrived;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    arrived.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  EXPECT_EQ(whereBytesDiffer(arrived, expectedBytes(script)), "");
}

// A pipe whose reader has gone refuses pages as it refuses a write: with
// SIGPIPE ignored, the writer's first call, which hands over a batch of
// prompts, fails with EPIPE, and the program ends with the error.
[[noreturn]] void handToAPipeWithoutAReader() {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (::pipe(fds) != 0) std::_Exit(3);
  ::close(fds[0]);
  auto out = std::make_unique<Writer>(fds[1]);
  testing_support::carryOut({copies(kPromptCopiesPerFlush, 0)}, *out);
  std::_Exit(0);
}

TEST(WriterDeathTest, HandingPagesToAPipeWithoutAReaderEndsTheProgram) {
  EXPECT_EXIT(handToAPipeWithoutAReader(), testing::ExitedWithCode(1),
              "^dynamic-arrays: write error: Broken pipe\n$");
}

// Fills a pipe of one page with a write, then writes more: that write waits
// with nothing written, in write(2), or, where the writer's end is
// non-blocking, in the poll(2) after EAGAIN; a writer that hands pages over
// waits in poll(2) in either mode. A signal handled without SA_RESTART
// interrupts the wait (EINTR). The writer waits or writes again, and every
// byte arrives. Exits with status 0 if so, 2 if the bytes differ, 3 if the
// test cannot be set up; a writer that took EINTR for a failure exits with
// status 1.
template <typename AnyWriter = Writer>
[[noreturn]] void writeThroughAnInterruptedWait(bool nonBlocking) {
  int fds[2];
  if (::pipe(fds) != 0) std::_Exit(3);
#ifdef F_SETPIPE_SZ
  ::fcntl(fds[1], F_SETPIPE_SZ, kOnePage);
#endif
  const int page = ::fcntl(fds[1], F_GETPIPE_SZ);
  if (page <= 0) std::_Exit(3);
  if (nonBlocking) ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const testing_support::InterruptingSignal signal;
  const pthread_t self = ::pthread_self();
  const pid_t tid = testing_support::threadId();
  bool interrupted = false;
  std::string arrived;
  std::thread farEnd([&] {
    interrupted = testing_support::interruptWaitingCall(self, tid);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
      arrived.append(chunk, static_cast<std::size_t>(n));
    }
  });
  const std::vector<Step> script = {text(static_cast<std::uint64_t>(page)),
                                    {Kind::kFlush},
                                    copies(20, 0),
                                    text(100)};
  auto out = std::make_unique<AnyWriter>(fds[1]);
  testing_support::carryOut(script, *out);
  ::close(fds[1]);
  farEnd.join();
  std::_Exit(!interrupted ? 3 : arrived == expectedBytes(script) ? 0 : 2);
}

TEST(WriterDeathTest, WritesOnAfterAnInterruptedWrite) {
  if (const char* why = testing_support::whyNoInterruptingSignal()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(writeThroughAnInterruptedWait(false), testing::ExitedWithCode(0),
              "");
}

TEST(WriterDeathTest, WritesOnAfterAnInterruptedWaitForRoom) {
  if (const char* why = testing_support::whyNoInterruptingSignal()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(writeThroughAnInterruptedWait(true), testing::ExitedWithCode(0),
              "");
}

// Each flush of its copies hands a page, a piece of a few bytes, to the
// pipe, which is full with the first: the second waits in poll(2).
TEST(WriterDeathTest, HandsPagesOnAfterAnInterruptedWaitForRoom) {
  if (const char* why = testing_support::whyNoInterruptingSignal()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(
      writeThroughAnInterruptedWait<testing_support::HandingSmallWriter>(false),
      testing::ExitedWithCode(0), "");
}

}  // namespace
