// The segmented read on its own: that it takes every token of a file that
// holds only tokens the fast path takes (declining would be exact too, but
// would leave the work to one reader), and the token count it rests on.
#include "io/segmented_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/reader_check.h"

namespace {

using dynamic_arrays::SegmentMarks;
using dynamic_arrays::SegmentPlan;

// Counts tokens in `text`, placed in a buffer with room around it as a
// segment's: junk before it, and a sentinel and junk after it.
std::size_t tokensIn(const std::string& text, char before,
                     dynamic_arrays::AtHandPath path) {
  std::string buffer(32, before);
  buffer += text;
  buffer += '\0';
  buffer += std::string(32, 'x');
  const char* p = buffer.data() + 32;
  return dynamic_arrays::segments::countTokensOn(path, p, p + text.size());
}

// Each way of counting this processor has.
std::vector<dynamic_arrays::AtHandPath> everyPath() {
  std::vector<dynamic_arrays::AtHandPath> paths = {
      dynamic_arrays::AtHandPath::kOneToken};
  if (dynamic_arrays::avx2Runs()) {
    paths.push_back(dynamic_arrays::AtHandPath::kAvx2);
  }
  return paths;
}

TEST(SegmentedRead, CountsRunsOfBytesThatAreNotWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t tokens;
  };
  const Case cases[] = {
      {"", 0},
      {" ", 0},
      {"1", 1},
      {"1 2\t3\n4\v5\f6\r7", 7},
      {"  12-5  3+4 1a ", 3},
      {std::string(40, ' ') + "7" + std::string(40, '\n'), 1},
      {std::string(100, '9'), 1},
      {"1 " + std::string(13, ' ') + "2", 2},  // a run starting at byte 16
      {std::string(15, ' ') + "2", 1},         // the last byte of a step
      {std::string(16, ' ') + "2", 1},         // the first of the next
      {std::string(31, ' ') + "2", 1},
      {std::string(32, ' ') + "2", 1},
      {std::string(63, ' ') + "2", 1},   // the last byte of a 64-byte step
      {std::string(64, ' ') + "2", 1},   // the first of the next
      {std::string(63, '7') + " 2", 2},  // a run across a step's end
      {std::string(64, '7') + " 2", 2},
      {std::string(130, '7'), 1},
      {"\x01 \x7f \xff", 3},
  };
  for (const dynamic_arrays::AtHandPath path : everyPath()) {
    SCOPED_TRACE(path == dynamic_arrays::AtHandPath::kAvx2 ? "AVX2" : "SSE2");
    for (const Case& c : cases) {
      for (std::size_t shift = 0; shift < 40; ++shift) {
        const std::string text = std::string(shift, ' ') + c.text;
        SCOPED_TRACE("\"" + text + "\"");
        // The byte before counts as white space, whatever it is.
        EXPECT_EQ(tokensIn(text, ' ', path), c.tokens);
        EXPECT_EQ(tokensIn(text, '5', path), c.tokens);
      }
    }
    // Past 255 steps, where the byte-wide counts are added up.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "1 ";
    EXPECT_EQ(tokensIn(many, ' ', path), 10000u);
  }
}

// With some in the forms a reader takes as well as the plain one (a plus
// sign, zeros before the digits), and runs of white space longer than the
// AVX2 path's chunks; on the AVX2 path, with a segment's tokens listed up to
// a capacity that each segment reaches or none does.
TEST(SegmentedRead, TakesEveryTokenOfAFileOfCommonTokens) {
  std::string text;
  std::vector<int> values;
  std::uint32_t x = 7;
  for (int i = 0; i < 5000; ++i) {
    x = x * 1664525u + 1013904223u;
    const int value =
        i % 3 == 0 ? static_cast<int>(x % 1000) : static_cast<std::int32_t>(x);
    values.push_back(value);
    const std::string digits = std::to_string(value);
    if (value >= 0 && i % 13 == 0) {
      text.append(10 - std::min<std::size_t>(digits.size(), 10), '0');
    } else if (value >= 0 && i % 11 == 0) {
      text += '+';
    }
    text += digits;
    text += i % 61 == 0 ? std::string(70, ' ') : i % 7 == 0 ? "\r\n" : " ";
  }
  const testing_support::Feed feed = testing_support::Feed::fromFile(text);
  constexpr std::size_t kThreads[] = {1, 2, 5, 8};
  constexpr std::size_t kSegmentSizes[] = {5, 64, 1000, std::size_t{1} << 18};
  constexpr std::size_t kListCapacities[] = {1, 30,
                                             dynamic_arrays::kListCapacity};
  for (const std::size_t threads : kThreads) {
    for (const std::size_t segmentSize : kSegmentSizes) {
      for (const std::size_t listCapacity : kListCapacities) {
        SCOPED_TRACE(std::to_string(threads) + " threads, segments of " +
                     std::to_string(segmentSize) + ", lists of " +
                     std::to_string(listCapacity));
        std::vector<int> to(values.size() + 10, 0);
        std::vector<off_t> offsets(100);
        const SegmentPlan plan = testing_support::wholeFile(
            feed.fd(), text.size(), segmentSize, threads, listCapacity);
        const auto read = dynamic_arrays::readSegments(
            plan, to.data(), to.size(),
            SegmentMarks{.first = 99,
                         .period = 100,
                         .offsets = offsets.data(),
                         .capacity = offsets.size()});
        if (!dynamic_arrays::kHasFastPath) {
          EXPECT_EQ(read.taken, 0u);
          continue;
        }
        ASSERT_EQ(read.taken, values.size());
        EXPECT_EQ(std::vector<int>(to.begin(), to.begin() + 5000), values);
        EXPECT_EQ(read.sum, std::accumulate(values.begin(), values.end(),
                                            std::int64_t{0}));
        EXPECT_EQ(read.end,
                  static_cast<off_t>(text.find_last_not_of(" \r\n") + 1));
        // Where a reader stands after the 100th int, the 200th, ...
        std::istringstream stream(text);
        for (std::size_t k = 0; k < 50; ++k) {
          int value;
          for (int i = 0; i < 100; ++i) stream >> value;
          EXPECT_EQ(offsets[k], static_cast<off_t>(stream.tellg())) << k;
        }
      }
    }
  }
}

}  // namespace
