// readAfterPrompts held to the loop it stands for, one prompt and one read
// at a time, in the test's process: the same text through the same kind of
// writer and reader, on writers a few dozen bytes wide and feeds of short
// packets, must give the same bytes in the same writes, each write with the
// input consumed to the same byte, and the same ints stored.
#include "io/prompted_reads.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/reader.h"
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
  *os << "}, stored " << run.stored << ", consumed " << run.consumed
      << ", good " << run.good << "}";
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
int oneAtATime(Out& out, Reader& in, int* to, int count) {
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
  return stored;
}

// Runs `loop` (readAfterPrompts or oneAtATime) for `count` ints on `text`,
// fed in packets of `sizes` to a reader of `blockSize`, with a writer of
// `AnyWriter`'s sizes into a pipe.
template <typename AnyWriter, typename Loop>
Run runOf(Loop loop, const std::string& text, int count, std::size_t blockSize,
          const std::vector<std::size_t>& sizes) {
  const auto feed = testing_support::Feed::inPackets(text, sizes);
  const auto in = std::make_unique<Reader>(feed.fd(), blockSize);
  Run run;
  run.ints.assign(static_cast<std::size_t>(count), 0);
  const std::size_t bytesAtMost =
      kPrompt.text().size() * static_cast<std::size_t>(count);
  run.bytes =
      testing_support::writeThroughPipe<AnyWriter>(
          testing_support::Drain{},
          [&](AnyWriter& out) {
            NotingWriter<AnyWriter> noting(out, *in, run.consumedAtWrites);
            run.stored = loop(noting, *in, run.ints.data(), count);
            out.flush();
          },
          bytesAtMost)
          .bytes;
  run.consumed = in->consumed();
  run.good = in->good();
  return run;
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
            return dynamic_arrays::readAfterPrompts(out, kPrompt, in, to,
                                                    count);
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
    {"TokensTheFastPathDeclines", "1 00000000000002 3 -0000000000004 5", 5},
    {"EndingInsideAToken", "1 2 3 4 5 6 7 8 9 10 11 12 13 1415", 20},
};

INSTANTIATE_TEST_SUITE_P(PromptedReads, ReadAfterPrompts,
                         testing::ValuesIn(kInputs),
                         testing_support::CaseName());

}  // namespace
