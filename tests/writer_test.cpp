// The writer on its own, in the test's process: what each kind of value
// writes, which kinds it refuses rather than write them as something else,
// and every byte arriving once and in order through pipes that take a write
// only in part, fail it for now, or fail it for good.
#include "io/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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
#include <vector>

#include "support/child.h"
#include "support/writer_check.h"

namespace {

using dynamic_arrays::endLine;
using dynamic_arrays::Writer;
using testing_support::Drain;
using testing_support::expectedBytes;
using testing_support::kRepeatedTexts;
using testing_support::Step;
using testing_support::whereBytesDiffer;
using testing_support::writeThroughPipe;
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
constexpr std::size_t kPromptsPerFlush = Writer::copiesPerFlush(kPrompt);
static_assert(kRepeatedTexts[0].text().size() == kPrompt &&
              kRepeatedTexts[1].text().size() == kOdd);

struct WriterCase {
  const char* name;
  std::vector<Step> script;
  Drain drain;
  // The write calls the script must take; 0 leaves them unchecked, where the
  // far end's pace decides them.
  long writeCalls = 0;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterThroughPipe : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterThroughPipe, EveryByteArrivesOnceAndInOrder) {
  const WriterCase& c = GetParam();
  const auto arrival = writeThroughPipe(c.script, c.drain);
  EXPECT_EQ(whereBytesDiffer(arrival.bytes, expectedBytes(c.script)), "");
  if (c.writeCalls != 0) {
    ASSERT_GE(arrival.writeCalls, 0)
        << "the system does not count system calls";
    EXPECT_EQ(arrival.writeCalls, c.writeCalls);
  }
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
     {text(kOnePage * 16 - kPerBlock * kOdd), copies(kPerBlock * 2)},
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
    {"PromptsOneShortOfABatch", {copies(kPromptsPerFlush - 1, 0)}, kWhole, 1},
    {"PromptsFillingABatch", {copies(kPromptsPerFlush, 0)}, kWhole, 1},
    {"PromptsOnePastABatch", {copies(kPromptsPerFlush + 1, 0)}, kWhole, 2},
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
                         [](const auto& info) { return info.param.name; });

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

}  // namespace
