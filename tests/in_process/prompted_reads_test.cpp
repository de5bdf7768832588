// readAfterPrompts held to the loop it stands for, one prompt and one read
// at a time, in the test's process: the same text through the same kind of
// writer and reader, on writers a few dozen bytes wide and feeds of short
// packets, must give the same bytes in the same writes, each write with the
// input consumed to the same byte, and the same ints stored.
#include "io/prompted_reads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "io/input/reader.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/reader_check.h"
#include "support/skips.h"
#include "support/writer_check.h"

namespace {

using dynamic_arrays::Reader;
using testing_support::PrintTo;
using testing_support::repeated;

constexpr dynamic_arrays::RepeatedText kPrompt =
    testing_support::kRepeatedTexts[0];

// Everything that can be seen of a run of the loop.
struct Run {
  std::string bytes;
  // The reader's consumed() at each write, in the order of the writes.
  std::vector<std::uint64_t> consumedAtWrites;
  std::vector<int> ints;
  int stored = 0;
  std::int64_t sum = 0;
  std::uint64_t consumed = 0;
  // Whether the reader could still give values. Once it could not, the
  // prompts still owed are written without the reads, which could only
  // fail: so its failbit may differ after input has ended, and nothing
  // else.
  bool good = false;

  bool operator==(const Run&) const = default;
};

void PrintTo(const Run& run, std::ostream* os) {
  *os << "{bytes " << run.bytes.size() << ", writes at consumed {";
  for (const std::uint64_t at : run.consumedAtWrites) *os << at << " ";
  *os << "}, ints {";
  for (const int i : run.ints) *os << i << " ";
  *os << "}, stored " << run.stored << ", sum " << run.sum << ", consumed "
      << run.consumed << ", good " << run.good << "}";
}

// A writer that notes, after each call, the writes the calling thread has
// made since the last, each with what the reader had consumed by then: the
// reader has no wait of its own to write before (it is a Reader), so every
// write comes inside one of these calls.
template <typename AnyWriter>
class NotingWriter {
 public:
  NotingWriter(AnyWriter& out, const Reader& in, std::vector<std::uint64_t>& at)
      : out_(out), in_(in), at_(at) {}

  NotingWriter& operator<<(const dynamic_arrays::RepeatedText& text) {
    out_ << text;
    note();
    return *this;
  }
  void repeat(const dynamic_arrays::RepeatedText& text, std::size_t copies) {
    out_.repeat(text, copies);
    note();
  }
  std::size_t copiesBeforeWrite(const dynamic_arrays::RepeatedText& text) {
    return out_.copiesBeforeWrite(text);
  }
  std::size_t copiesBetweenWrites(const dynamic_arrays::RepeatedText& text) {
    return out_.copiesBetweenWrites(text);
  }
  int fd() const { return out_.fd(); }

 private:
  void note() {
    const long writes = testing_support::writeCallsOfThisThread();
    for (; seen_ < writes; ++seen_) at_.push_back(in_.consumed());
  }

  AnyWriter& out_;
  const Reader& in_;
  std::vector<std::uint64_t>& at_;
  long seen_ = testing_support::writeCallsOfThisThread();
};

// The loop that readAfterPrompts stands for.
template <typename Out>
dynamic_arrays::PromptedInts oneAtATime(Out& out, Reader& in, int* to,
                                        int count) {
  int stored = 0;
  for (int i = 0; i < count; ++i) {
    out << kPrompt;
    int tmp = 0;
    in >> tmp;
    if (tmp != 0) {
      to[i] = tmp;
      stored = i + 1;
    }
  }
  return {stored, std::accumulate(to, to + stored, std::int64_t{0})};
}

// Runs `loop` (readAfterPrompts or oneAtATime) for `count` ints on `text`,
// fed from `feed` to a reader of `blockSize` with `segments` for its
// segmented reads, with a writer of `AnyWriter`'s sizes into a pipe.
template <typename AnyWriter, typename Loop>
Run runOf(Loop loop, const testing_support::Feed& feed, int count,
          std::size_t blockSize,
          const dynamic_arrays::SegmentSettings& segments = {}) {
  const auto in = std::make_unique<Reader>(feed.fd(), blockSize);
  in->setSegmentSettings(segments);
  Run run;
  run.ints.assign(static_cast<std::size_t>(count), 0);
  const std::size_t bytesAtMost =
      kPrompt.text().size() * static_cast<std::size_t>(count);
  run.bytes =
      testing_support::writeThroughPipe<AnyWriter>(
          testing_support::Drain{},
          [&](AnyWriter& out) {
            NotingWriter<AnyWriter> noting(out, *in, run.consumedAtWrites);
            const dynamic_arrays::PromptedInts read =
                loop(noting, *in, run.ints.data(), count);
            run.stored = read.stored;
            run.sum = read.sum;
            out.flush();
          },
          bytesAtMost)
          .bytes;
  run.consumed = in->consumed();
  run.good = in->good();
  return run;
}

// The same, fed in packets of `sizes`.
template <typename AnyWriter, typename Loop>
Run runOf(Loop loop, const std::string& text, int count, std::size_t blockSize,
          const std::vector<std::size_t>& sizes) {
  const auto feed = testing_support::Feed::inPackets(text, sizes);
  return runOf<AnyWriter>(loop, feed, count, blockSize);
}

dynamic_arrays::PromptedInts readBatched(auto& out, Reader& in, int* to,
                                         int count) {
  return dynamic_arrays::readAfterPrompts(out, kPrompt, in, to, count);
}

struct Input {
  const char* name;
  std::string text;
  int count;
};

class ReadAfterPrompts : public testing::TestWithParam<Input> {};

// Packets of varied sizes, as a pipe might deliver them, each cut to the
// block.
constexpr std::size_t kPacketSizes[] = {1, 7, 2, 40, 5, 64, 3};

template <typename AnyWriter>
void expectTheSameAsOneAtATime(const Input& c) {
  constexpr std::size_t kBlockSizes[] = {3, 16, 64,
                                         dynamic_arrays::kFileBlockSize};
  for (const std::size_t blockSize : kBlockSizes) {
    std::vector<std::size_t> packets;
    for (const std::size_t size : kPacketSizes) {
      packets.push_back(std::min(size, blockSize));
    }
    const std::vector<std::size_t> whole = {blockSize};
    for (const auto& sizes : {packets, whole}) {
      SCOPED_TRACE("block size " + std::to_string(blockSize) + ", packets " +
                   std::to_string(sizes.size()));
      const Run batched = runOf<AnyWriter>(
          [](auto& out, Reader& in, int* to, int count) {
            return readBatched(out, in, to, count);
          },
          c.text, c.count, blockSize, sizes);
      const Run expected = runOf<AnyWriter>(
          [](auto& out, Reader& in, int* to, int count) {
            return oneAtATime(out, in, to, count);
          },
          c.text, c.count, blockSize, sizes);
      EXPECT_EQ(batched, expected);
      EXPECT_EQ(batched.bytes, repeated(kPrompt.text(), c.count));
    }
  }
}

TEST_P(ReadAfterPrompts, DoesWhatOnePromptAndOneReadAtATimeDo) {
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  expectTheSameAsOneAtATime<dynamic_arrays::Writer>(GetParam());
  expectTheSameAsOneAtATime<testing_support::SmallWriter>(GetParam());
  expectTheSameAsOneAtATime<testing_support::TinyWriter>(GetParam());
  expectTheSameAsOneAtATime<testing_support::NarrowWriter>(GetParam());
}

// Numbers of every size and sign, one in nine of them 0.
std::string numbersOfEverySize(int count) {
  std::string text;
  std::uint32_t x = 2024;
  for (int i = 0; i < count; ++i) {
    x = x * 1664525u + 1013904223u;
    text += i % 9 == 4 ? "0" : std::to_string(static_cast<std::int32_t>(x));
    text += i % 5 == 0 ? "\n" : " ";
  }
  return text;
}

const Input kInputs[] = {
    {"NoInts", "1 2 3", 0},
    {"AFew", "4 -5 6", 3},
    {"FewerThanTheCount", "4 -5 6 ", 8},
    {"MoreThanTheCount", numbersOfEverySize(50), 31},
    {"ManyOverBlocksAndBatches", numbersOfEverySize(300), 300},
    {"ZerosAndSigns", "0 +0 -0 7 0 +8 0", 7},
    {"ABadTokenAmongThem", "1 2 3 4 5 x 7 8", 8},
    {"OutOfRangeAmongThem", "1 2 3 99999999999 5 6", 6},
    {"GluedTokens", "1 2 3-4 5+6 7", 7},
    {"TokensThePathsDecline", "1 00000000000002 3 -0000000000004 5", 5},
    {"EndingInsideAToken", "1 2 3 4 5 6 7 8 9 10 11 12 13 1415", 20},
};

INSTANTIATE_TEST_SUITE_P(PromptedReads, ReadAfterPrompts,
                         testing::ValuesIn(kInputs),
                         testing_support::CaseName());

// Segmented reads, with segments a few bytes long on 1 to 8 threads, held
// to the same loop from the same file: the same bytes in the same writes,
// each with the input consumed to the same byte, the same ints, and the
// reader left at the same byte.
class ReadInSegments : public testing::TestWithParam<Input> {};

// A read at an offset that fails, or comes back short, past a point the
// test chooses.
std::atomic<off_t> failReadsFrom{0};
std::atomic<bool> shortReads{false};
ssize_t readFailingPastAPoint(int fd, void* to, std::size_t size,
                              off_t offset) {
  if (offset + static_cast<off_t>(size) > failReadsFrom.load()) {
    if (!shortReads.load()) {
      errno = EIO;
      return -1;
    }
    if (offset >= failReadsFrom.load()) return 0;
    size = static_cast<std::size_t>(failReadsFrom.load() - offset);
  }
  return ::pread(fd, to, size, offset);
}

template <typename AnyWriter>
void expectSegmentsToReadAsOneAtATime(
    const Input& c, dynamic_arrays::SegmentSettings settings) {
  const auto feed = testing_support::Feed::fromFile(c.text);
  const Run expected =
      runOf<AnyWriter>([](auto& out, Reader& in, int* to,
                          int count) { return oneAtATime(out, in, to, count); },
                       feed, c.count, 16);
  ASSERT_EQ(::lseek(feed.fd(), 0, SEEK_SET), 0);
  constexpr std::size_t kThreads[] = {1, 2, 3, 4, 5, 6, 7, 8};
  constexpr std::size_t kSegmentSizes[] = {1, 7, 64, 200};
  for (const std::size_t threads : kThreads) {
    for (const std::size_t segmentSize : kSegmentSizes) {
      SCOPED_TRACE(std::to_string(threads) + " threads, segments of " +
                   std::to_string(segmentSize));
      settings.threads = threads;
      settings.segmentSize = segmentSize;
      const Run segmented = runOf<AnyWriter>(
          [](auto& out, Reader& in, int* to, int count) {
            return readBatched(out, in, to, count);
          },
          feed, c.count, 16, settings);
      EXPECT_EQ(segmented, expected);
      const off_t at = ::lseek(feed.fd(), 0, SEEK_CUR);
      EXPECT_EQ(at, static_cast<off_t>(expected.consumed));
      ASSERT_EQ(::lseek(feed.fd(), 0, SEEK_SET), 0);
    }
  }
}

// Every read in segments, as soon as the reader knows its file.
constexpr dynamic_arrays::SegmentSettings kAlways{
    .minEntries = 1, .minBytes = 1, .maxBytes = 1000};

TEST_P(ReadInSegments, ReadsAsOnePromptAndOneReadAtATime) {
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  expectSegmentsToReadAsOneAtATime<dynamic_arrays::Writer>(GetParam(), kAlways);
  expectSegmentsToReadAsOneAtATime<testing_support::TinyWriter>(GetParam(),
                                                                kAlways);
  // A read ends where a window of a few bytes does, and the next goes on.
  dynamic_arrays::SegmentSettings windows = kAlways;
  windows.maxBytes = 30;
  expectSegmentsToReadAsOneAtATime<testing_support::SmallWriter>(GetParam(),
                                                                 windows);
}

TEST_P(ReadInSegments, LeavesToTheReaderWhatAReadDoesNotGive) {
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  dynamic_arrays::SegmentSettings settings = kAlways;
  settings.readAt = readFailingPastAPoint;
  for (const bool shortRead : {false, true}) {
    for (const off_t from : {off_t{0}, off_t{5}, off_t{90}}) {
      SCOPED_TRACE((shortRead ? "short reads from " : "failed reads from ") +
                   std::to_string(from));
      failReadsFrom = from;
      shortReads = shortRead;
      expectSegmentsToReadAsOneAtATime<testing_support::SmallWriter>(GetParam(),
                                                                     settings);
    }
  }
}

// Another reader of the same open file as the reader's, which reads 64 KiB
// through it (moving the offset they share) just as the first segmented
// read starts: at its first read, on whichever thread comes first.
std::atomic<int> otherReaderFd{-1};
off_t otherReaderFrom = -1;
std::string otherReaderGot;
ssize_t readAfterAnotherReader(int fd, void* to, std::size_t size,
                               off_t offset) {
  if (const int other = otherReaderFd.exchange(-1); other >= 0) {
    otherReaderFrom = ::lseek(other, 0, SEEK_CUR);
    otherReaderGot.assign(std::size_t{64} << 10, '\0');
    const ssize_t n =
        ::read(other, otherReaderGot.data(), otherReaderGot.size());
    otherReaderGot.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return ::pread(fd, to, size, offset);
}

// Each byte of the file goes to one of the two readers: the reader takes
// nothing of what its segmented read read where the other reader has read
// meanwhile, leaves the offset where that reader moved it, and reads on
// from there, as one reader would.
TEST(SegmentedReadOfASharedFile, LeavesAnotherReaderTheBytesItRead) {
  if (const char* why = testing_support::whyNoSegmentedRead()) {
    GTEST_SKIP() << why;
  }
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  const int count = 40'000;
  const std::string text = numbersOfEverySize(count);
  dynamic_arrays::SegmentSettings settings = kAlways;
  settings.maxBytes = std::uint64_t{1} << 28;
  settings.segmentSize = 4096;
  settings.readAt = readAfterAnotherReader;
  for (const std::size_t threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    settings.threads = threads;
    {
      const auto feed = testing_support::Feed::fromFile(text);
      const auto reader = std::make_unique<Reader>(feed.fd(), 16);
      reader->setSegmentSettings(settings);
      int first = 0;
      *reader >> first;
      otherReaderFd = feed.fd();
      std::vector<int> to(count, 0);
      dynamic_arrays::PromptSchedule schedule;
      const auto read = reader->readInSegments(to.data(), to.size(), schedule);
      ASSERT_EQ(otherReaderGot.size(), std::size_t{64} << 10);
      EXPECT_EQ(read.taken, 0u);
      EXPECT_EQ(std::count(to.begin(), to.end(), 0), count);
      EXPECT_EQ(::lseek(feed.fd(), 0, SEEK_CUR),
                otherReaderFrom + static_cast<off_t>(otherReaderGot.size()));
    }
    const auto feed = testing_support::Feed::fromFile(text);
    otherReaderFd = feed.fd();
    const auto shared = runOf<dynamic_arrays::Writer>(
        [](auto& out, Reader& in, int* to, int n) {
          return readBatched(out, in, to, n);
        },
        feed, count, 16, settings);
    ASSERT_EQ(otherReaderGot.size(), std::size_t{64} << 10);
    ASSERT_EQ(otherReaderGot,
              text.substr(static_cast<std::size_t>(otherReaderFrom),
                          otherReaderGot.size()));
    std::string rest = text;
    rest.erase(static_cast<std::size_t>(otherReaderFrom),
               otherReaderGot.size());
    const auto restFeed = testing_support::Feed::fromFile(rest);
    const auto alone = runOf<dynamic_arrays::Writer>(
        [](auto& out, Reader& in, int* to, int n) {
          return oneAtATime(out, in, to, n);
        },
        restFeed, count, 16);
    // Apart, so that a difference does not print 40,000 ints.
    EXPECT_TRUE(shared.ints == alone.ints);
    EXPECT_EQ(shared.stored, alone.stored);
    EXPECT_EQ(shared.sum, alone.sum);
    EXPECT_EQ(shared.consumed, alone.consumed);
    EXPECT_EQ(shared.consumedAtWrites, alone.consumedAtWrites);
    EXPECT_TRUE(shared.bytes == alone.bytes);
    EXPECT_EQ(shared.good, alone.good);
  }
}

// A line of `width` bytes: `count` copies of `token`, padded with blanks.
std::string padded(const std::string& token, int count, std::size_t width) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string line = token;
    line.resize(std::max(width, token.size() + 1), ' ');
    text += line;
  }
  return text;
}

const Input kSegmentInputs[] = {
    {"Numbers", numbersOfEverySize(400), 400},
    {"MoreThanTheCount", numbersOfEverySize(400), 258},
    {"FewerThanTheCount", numbersOfEverySize(100), 150},
    {"EndingInsideAToken", numbersOfEverySize(100) + "-42", 150},
    {"CrLf", "1\r\n-2\r\n3\r\n+4\r\n5\r\n" + numbersOfEverySize(60), 100},
    {"ABadTokenInTheMiddle",
     numbersOfEverySize(60) + " 1a " + numbersOfEverySize(60), 130},
    {"AGluedSign", numbersOfEverySize(60) + " 12-5 " + numbersOfEverySize(60),
     130},
    {"AGluedPlus", numbersOfEverySize(60) + " 3+4 " + numbersOfEverySize(60),
     130},
    {"OutOfRange", numbersOfEverySize(60) + " 2147483648 -2147483649 1", 130},
    {"TheBounds", padded("2147483647", 20, 12) + padded("-2147483648", 20, 12),
     45},
    {"ElevenDigits", numbersOfEverySize(60) + " 12345678901 5", 70},
    {"ZeroPadded",
     padded("0000000000000000000000000007", 30, 30) +
         padded("-00000000001", 30, 13),
     70},
    {"WhiteSpaceLongerThanACutReaches",
     "1" + std::string(150, ' ') + "2" + std::string(70, '\n') + "3 4 5 ", 6},
    {"ATokenLongerThanACutReaches",
     numbersOfEverySize(20) + std::string(150, '0') + "9 8 7 " +
         numbersOfEverySize(20),
     50},
    {"NulBytes", numbersOfEverySize(20) + std::string("\0 5 ", 4), 30},
};

INSTANTIATE_TEST_SUITE_P(PromptedReads, ReadInSegments,
                         testing::ValuesIn(kSegmentInputs),
                         testing_support::CaseName());

}  // namespace
