// Fuzz target: the reader against std::istringstream >> int. The first bytes
// choose how the text is cut into reads; the rest is the text. Any difference
// in value, state or position aborts with a description of it.
//
// The first byte, c, picks the block size kBlockSizes[c % 16]. If c & 0x40 is
// clear, every read returns a whole block (as from a file). If it is set, the
// next byte k gives (k % 8) + 1 read sizes, one byte each (size = b % block +
// 1), used in turn as a pipe might deliver them.
//
// If c & 0x80 is set instead, the text is a file read in segments
// (segmentedDifference): the next byte s gives segments of s % 32 + 1 bytes
// on (s >> 5) % 4 + 1 threads, and the one after it the period of the
// marks, m % 8 + 1, and how many tokens of a segment the AVX2 path lists,
// (m >> 3) % 8, or all for 0.
//
// The corpus in tests/fuzz/reader/corpus holds hand-picked seeds, named for
// what they hold, and found-* inputs: ones on which the fuzzer caught a reader
// that was broken on purpose (a sign at a block's edge, INT_MIN's bound, \v,
// the fast path's length mask, its sign, a token glued to the next), kept
// as regression cases. found-61e9f82b caught a fault of the AVX2 path's as
// it was written: a range test of negative values ORed together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "support/reader_check.h"

namespace {

constexpr std::size_t kBlockSizes[16] = {1,  2,  3,  4,  5,  6,   7,    8,
                                         13, 16, 17, 31, 64, 100, 4096, 65536};

// The segmented read of `text`, as a file, against the reader's own reading
// of it one int at a time: the ints it takes must be the reader's first
// ones, with their sum, the reader's position after each marked one and
// after the last, and every entry after them 0.
std::string segmentedDifference(std::string_view text, std::size_t segmentSize,
                                std::size_t threads, std::size_t period,
                                std::size_t listCapacity) {
  const auto feed = testing_support::Feed::fromFile(text);
  std::vector<int> expected;
  std::vector<std::uint64_t> after;
  {
    const auto reader = std::make_unique<dynamic_arrays::Reader>(feed.fd(), 64);
    for (int value = 0; *reader >> value, !reader->failed();) {
      expected.push_back(value);
      after.push_back(reader->consumed());
    }
  }
  std::vector<int> to(expected.size() + 8, 0);
  std::vector<off_t> marks(to.size() / period + 1, -1);
  const dynamic_arrays::SegmentPlan plan = testing_support::wholeFile(
      feed.fd(), text.size(), segmentSize, threads, listCapacity);
  const auto read = dynamic_arrays::readSegments(plan, to.data(), to.size(),
                                                 {.first = period - 1,
                                                  .period = period,
                                                  .offsets = marks.data(),
                                                  .capacity = marks.size()});
  if (read.taken > expected.size()) return "took more ints than there are";
  for (std::size_t i = 0; i < to.size(); ++i) {
    const int want = i < read.taken ? expected[i] : 0;
    if (to[i] != want) {
      return "entry " + std::to_string(i) + " is " + std::to_string(to[i]) +
             ", expected " + std::to_string(want);
    }
  }
  const std::int64_t sum = std::accumulate(
      expected.data(), expected.data() + read.taken, std::int64_t{0});
  if (read.sum != sum) {
    return "sums to " + std::to_string(read.sum) + ", expected " +
           std::to_string(sum);
  }
  if (read.taken != 0 &&
      static_cast<std::uint64_t>(read.end) != after[read.taken - 1]) {
    return "ends at " + std::to_string(read.end) + ", expected " +
           std::to_string(after[read.taken - 1]);
  }
  for (std::size_t k = 0; (k + 1) * period <= read.taken; ++k) {
    if (static_cast<std::uint64_t>(marks[k]) != after[(k + 1) * period - 1]) {
      return "mark " + std::to_string(k) + " at " + std::to_string(marks[k]);
    }
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::uint8_t mode = next();
  if (mode & 0x80) {
    const std::uint8_t segments = next();
    const std::uint8_t marks = next();
    const std::size_t period = marks % 8 + 1;
    const std::size_t listCapacity = (marks >> 3) % 8 != 0
                                         ? (marks >> 3) % 8
                                         : dynamic_arrays::kListCapacity;
    const std::string_view text(reinterpret_cast<const char*>(data) + at,
                                size - at);
    const std::string difference = segmentedDifference(
        text, segments % 32 + 1, (segments >> 5) % 4 + 1, period, listCapacity);
    if (!difference.empty()) {
      std::fprintf(stderr, "segmented read differs from the reader: %s\n",
                   difference.c_str());
      std::abort();
    }
    return 0;
  }
  const std::size_t blockSize = kBlockSizes[mode % 16];
  std::vector<std::size_t> reads;
  if (mode & 0x40) {
    const int count = next() % 8 + 1;
    for (int i = 0; i < count; ++i) reads.push_back(next() % blockSize + 1);
  } else {
    reads.push_back(blockSize);
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + at,
                              size - at);
  const std::string difference =
      testing_support::firstDifference(text, blockSize, reads);
  if (!difference.empty()) {
    std::fprintf(stderr, "reader differs from std::istringstream: %s\n",
                 difference.c_str());
    std::abort();
  }
  return 0;
}
