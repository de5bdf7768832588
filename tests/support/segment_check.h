// Holds a segmented read of a file to the reader's own reading of the same
// file, one int at a time: the ints it takes must be the reader's first
// ones, none of them reaching the file's end, with their sum, the reader's
// place after each marked one and after the last, and every entry after
// them 0. With the means to make its reads come back short and to lay its
// memory between pages that cannot be read.
// Used by the tests and by the segmented read's fuzz target.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "io/input/reader.h"
#include "io/segments/segmented_read.h"
#include "support/reader_check.h"

namespace testing_support {

// A segmented read of all of a file of `size` bytes, from its start, on the
// best path the processor runs, listing at most `listCapacity` tokens of
// a segment.
inline dynamic_arrays::SegmentPlan wholeFile(
    int fd, std::size_t size, std::size_t segmentSize, std::size_t threads,
    std::size_t listCapacity = dynamic_arrays::kListCapacity) {
  dynamic_arrays::SegmentPlan plan;
  plan.fd = fd;
  plan.limit = plan.fileEnd = static_cast<off_t>(size);
  plan.settings.segmentSize = segmentSize;
  plan.settings.threads = threads;
  plan.settings.listCapacity = listCapacity;
  return plan;
}

// Reads that come back short, as pread(2) may: at most shortReadSize bytes
// each, and never the end of the file before it.
inline std::atomic<std::size_t> shortReadSize{1};
inline ssize_t shortRead(int fd, void* to, std::size_t size, off_t offset) {
  return ::pread(fd, to, std::min(size, shortReadSize.load()), offset);
}

// Memory laid between two pages that cannot be read or written: ending
// right before the second (kAtTheEnd) or starting right after the first,
// so that a read or write past it, or before it, faults at once. Fresh
// pages are zeroed.
template <bool kAtTheEnd>
struct GuardedMemory {
  static std::size_t page() {
    return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  }
  static std::size_t pagesFor(std::size_t size) {
    return (size + page() - 1) / page() * page();
  }
  static void* obtain(std::size_t size, bool /*zeroed*/) {
    const std::size_t pages = pagesFor(size);
    void* const mapped = ::mmap(nullptr, pages + 2 * page(), PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* const usable = static_cast<char*>(mapped) + page();
    if (::mprotect(usable, pages, PROT_READ | PROT_WRITE) != 0) {
      ::munmap(mapped, pages + 2 * page());
      return nullptr;
    }
    return kAtTheEnd ? usable + pages - size : usable;
  }
  static void release(void* memory, std::size_t size) {
    const std::size_t pages = pagesFor(size);
    char* const usable = kAtTheEnd ? static_cast<char*>(memory) + size - pages
                                   : static_cast<char*>(memory);
    ::munmap(usable - page(), pages + 2 * page());
  }
};

inline constexpr dynamic_arrays::ScratchMemory kMemoryAfterAGuard{
    GuardedMemory<false>::obtain, GuardedMemory<false>::release};
inline constexpr dynamic_arrays::ScratchMemory kMemoryBeforeAGuard{
    GuardedMemory<true>::obtain, GuardedMemory<true>::release};

// The segmented read of all of `text`, as a file, by `plan` (its
// descriptor and bounds are this file's), with marks every `period`
// entries, against the reader reading the same file one int at a time.
// It asks for as many ints as the file could hold, or, where
// `halfTheInts`, for half the reader's. Returns the first difference, or ""
// if there is none.
inline std::string segmentedDifference(std::string_view text,
                                       dynamic_arrays::SegmentPlan plan,
                                       std::size_t period,
                                       bool halfTheInts = false) {
  const auto feed = Feed::fromFile(text);
  std::vector<int> expected;
  std::vector<std::uint64_t> after;
  {
    const auto reader = std::make_unique<dynamic_arrays::Reader>(feed.fd(), 64);
    for (int value = 0; *reader >> value, !reader->failed();) {
      expected.push_back(value);
      after.push_back(reader->consumed());
    }
  }
  // A token and the white space after it take two bytes at least.
  const std::size_t count =
      halfTheInts ? expected.size() / 2 : text.size() / 2 + 1;
  // Entries past the count, which must stay 0 too.
  std::vector<int> to(count + 8, 0);
  std::vector<off_t> marks(count / period + 1, -1);
  const dynamic_arrays::PromptSchedule schedule{.first = period - 1,
                                                .period = period,
                                                .offsets = marks.data(),
                                                .capacity = marks.size()};
  plan.fd = feed.fd();
  plan.start = 0;
  plan.limit = plan.fileEnd = static_cast<off_t>(text.size());
  const auto read =
      dynamic_arrays::readSegments(plan, to.data(), count, schedule);
  if (read.taken > std::min(count, expected.size())) {
    return "took " + std::to_string(read.taken) + " ints, of " +
           std::to_string(expected.size()) + " asking for " +
           std::to_string(count);
  }
  // A token that reaches the file's end may go on past it: never the read's.
  if (read.taken != 0 && after[read.taken - 1] == text.size()) {
    return "took the int that reaches the file's end";
  }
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
  const std::uint64_t end = read.taken == 0 ? 0 : after[read.taken - 1];
  if (static_cast<std::uint64_t>(read.end) != end) {
    return "ends at " + std::to_string(read.end) + ", expected " +
           std::to_string(end);
  }
  for (std::size_t k = 0; (k + 1) * period <= read.taken; ++k) {
    if (static_cast<std::uint64_t>(marks[k]) != after[(k + 1) * period - 1]) {
      return "mark " + std::to_string(k) + " at " + std::to_string(marks[k]);
    }
  }
  return "";
}

}  // namespace testing_support
