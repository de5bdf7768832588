// The segmented read on its own: that it takes every token of a file that
// holds only common tokens (declining would be exact too, but would leave
// the work to one reader), whatever its reads return and wherever its
// buffers lie; and that it reads each file of a table of the tokens that
// stop it exactly as one reader reads it, with every size of segment and of
// list. The token count it rests on is kernels_test.cpp's.
#include "io/segments/segmented_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/segment_check.h"

namespace {

using dynamic_arrays::PromptSchedule;
using dynamic_arrays::ScratchMemory;
using dynamic_arrays::SegmentPlan;
using testing_support::PrintTo;
using testing_support::repeated;

// Each path this processor runs.
const dynamic_arrays::RunnablePaths kEveryPath =
    dynamic_arrays::runnablePaths();

// How a segmented read's reads come back, and where its memory lies.
struct Reads {
  const char* name;
  dynamic_arrays::ReadAt readAt;
  std::size_t most;  // bytes a read gives at most, for the short reads
  const ScratchMemory* memory;
};

const Reads kEveryKindOfRead[] = {
    {"whole reads", ::pread, 0, &dynamic_arrays::kHeapMemory},
    {"reads of at most 7 bytes", testing_support::shortRead, 7,
     &dynamic_arrays::kHeapMemory},
    {"reads of at most 4096 bytes", testing_support::shortRead, 4096,
     &dynamic_arrays::kHeapMemory},
    {"memory right after a page it cannot read", ::pread, 0,
     &testing_support::kMemoryAfterAGuard},
    {"memory right before a page it cannot read", ::pread, 0,
     &testing_support::kMemoryBeforeAGuard},
    {"short reads into memory right before a page it cannot read",
     testing_support::shortRead, 4096, &testing_support::kMemoryBeforeAGuard},
};

SegmentPlan withReads(SegmentPlan plan, const Reads& reads) {
  plan.settings.readAt = reads.readAt;
  plan.settings.memory = reads.memory;
  if (reads.most != 0) testing_support::shortReadSize = reads.most;
  return plan;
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
  for (const Reads& reads : kEveryKindOfRead) {
    for (const std::size_t threads : kThreads) {
      for (const std::size_t segmentSize : kSegmentSizes) {
        for (const std::size_t listCapacity : kListCapacities) {
          SCOPED_TRACE(std::string(reads.name) + ", " +
                       std::to_string(threads) + " threads, segments of " +
                       std::to_string(segmentSize) + ", lists of " +
                       std::to_string(listCapacity));
          std::vector<int> to(values.size() + 10, 0);
          std::vector<off_t> offsets(100);
          const SegmentPlan plan = withReads(
              testing_support::wholeFile(feed.fd(), text.size(), segmentSize,
                                         threads, listCapacity),
              reads);
          const auto read = dynamic_arrays::readSegments(
              plan, to.data(), to.size(),
              PromptSchedule{.first = 99,
                             .period = 100,
                             .offsets = offsets.data(),
                             .capacity = offsets.size()});
          if (!plan.path->parsesCommonTokens) {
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
}

// Wherever a segment's bytes land in a page, its reads and its parse stay
// in its memory: the 16 bytes before a token and the loads past the data
// that the vector paths make are room the buffers hold. The file holds
// one-digit tokens (the reach before the first is the longest) and is read
// from every offset in a page, on each path, with the memory right after
// a page that cannot be read and right before one.
TEST(SegmentedRead, StaysInsideItsMemoryWhereverItsBytesLand) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string text = repeated("1 ", static_cast<int>(page));
  const testing_support::Feed feed = testing_support::Feed::fromFile(text);
  for (const dynamic_arrays::Path* path : kEveryPath) {
    // A path that parses no common token takes none in segments.
    if (!path->parsesCommonTokens) continue;
    for (const ScratchMemory* memory :
         {&testing_support::kMemoryAfterAGuard,
          &testing_support::kMemoryBeforeAGuard}) {
      for (std::size_t start = 0; start < page; ++start) {
        SCOPED_TRACE(std::string(path->name) + ", from " +
                     std::to_string(start));
        SegmentPlan plan =
            testing_support::wholeFile(feed.fd(), text.size(), page / 4, 1);
        plan.start = static_cast<off_t>(start);
        plan.path = path;
        plan.settings.memory = memory;
        std::vector<int> to(page, 0);
        const auto read = dynamic_arrays::readSegments(
            plan, to.data(), to.size(), PromptSchedule{});
        const std::size_t ones = page - (start + 1) / 2;
        ASSERT_EQ(read.taken, ones);
        ASSERT_EQ(read.sum, static_cast<std::int64_t>(ones));
        ASSERT_EQ(read.end, static_cast<off_t>(text.size() - 1));
      }
    }
  }
}

// Files that hold a token that stops a segmented read, among others: it
// must take what one reader would take before that token, and nothing of
// it or after it.
struct StoppingCase {
  const char* name;
  std::string text;
};

class SegmentedReadOf : public testing::TestWithParam<StoppingCase> {};

TEST_P(SegmentedReadOf, ReadsAsOneReader) {
  constexpr std::size_t kThreads[] = {1, 3};
  constexpr std::size_t kSegmentSizes[] = {5, 64, 1000, std::size_t{1} << 18};
  constexpr std::size_t kListCapacities[] = {1, 3, 30,
                                             dynamic_arrays::kListCapacity};
  for (const dynamic_arrays::Path* path : kEveryPath) {
    for (const Reads& reads : {kEveryKindOfRead[0], kEveryKindOfRead[1]}) {
      for (const std::size_t threads : kThreads) {
        for (const std::size_t segmentSize : kSegmentSizes) {
          for (const std::size_t listCapacity : kListCapacities) {
            SegmentPlan plan =
                withReads(testing_support::wholeFile(-1, 0, segmentSize,
                                                     threads, listCapacity),
                          reads);
            plan.path = path;
            EXPECT_EQ(
                testing_support::segmentedDifference(GetParam().text, plan, 7),
                "")
                << path->name << ", " << reads.name << ", " << threads
                << " threads, segments of " << segmentSize << ", lists of "
                << listCapacity;
          }
        }
      }
    }
  }
}

const StoppingCase kStoppingCases[] = {
    // The listed tokens convert up to one out of range; the rest of the
    // segment, after the list, is not the read's.
    {"AboveMaxAmongTheListed",
     repeated("7 ", 10) + "4000000000 " + repeated("7 ", 300)},
    {"BelowMinAmongTheListed",
     repeated("-7 ", 10) + "-2147483649 " + repeated("7 ", 300)},
    {"OutOfRangeFirst", "2147483648 " + repeated("7 ", 300)},
    {"OutOfRangeAfterAList",
     repeated("7 ", 200) + "2147483648 " + repeated("7 ", 100)},
    {"ElevenDigitsAmongTheListed",
     repeated("7 ", 10) + "12345678901 " + repeated("7 ", 300)},
    {"AGluedSign", repeated("7 ", 40) + "12-5 " + repeated("7 ", 300)},
    {"AGluedPlus", repeated("7 ", 40) + "3+4 " + repeated("7 ", 300)},
    {"ALoneSign", repeated("7 ", 40) + "- 5 " + repeated("7 ", 300)},
    {"ABadByte", repeated("7 ", 40) + "3\x11 " + repeated("7 ", 300)},
    {"ABadToken", repeated("-7 ", 40) + "x " + repeated("7 ", 300)},
    {"WhiteSpaceLongerThanAChunk",
     repeated("7 ", 40) + std::string(130, ' ') + repeated("-8\n", 300)},
    {"ATokenAtTheEnd", repeated("7 ", 300) + "12"},
    // Past 4 KiB, the bytes a segment's buffer held before lie past the
    // data near the file's end, white space among them: the last cut is
    // looked for in the bytes read alone, which end in the token.
    {"ATokenAcrossTheLastCut", repeated("7 ", 3000) + "19876543"},
    {"TheBounds", repeated("2147483647 -2147483648 ", 100)},
};

INSTANTIATE_TEST_SUITE_P(SegmentedRead, SegmentedReadOf,
                         testing::ValuesIn(kStoppingCases),
                         testing_support::CaseName());

}  // namespace
