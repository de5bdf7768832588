// The settings of a segmented read, all in one place: the program's, as
// constants, and the one type that carries them into every read, whose
// defaults they are (the tests make them small). It includes nothing that
// parses or reads, so that what only moves bytes, as the benchmark's
// floor, takes the same settings.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace dynamic_arrays {

// The bytes of a segment, before its cut moves on to white space.
inline constexpr std::size_t kSegmentSize = std::size_t{1} << 17;

// Where a cut of the file may move on to, at most, to reach white space.
inline constexpr std::size_t kCutReach = 64;

// A segment's token ends are offsets in 32 bits, from its data's start to
// its sentinel at most.
static_assert(std::uint64_t{kSegmentSize} + kCutReach <
              (std::uint64_t{1} << 32));

// More threads stop paying: the file cache's copy and the array's fresh
// pages are shared by them all.
inline constexpr std::size_t kMaxSegmentThreads = 8;

// Nor do any, for fewer entries owed, or fewer bytes left in the file:
// there, starting them costs more than they give.
inline constexpr std::size_t kMinSegmentedEntries = std::size_t{1} << 16;
inline constexpr std::uint64_t kMinSegmentedBytes = std::uint64_t{4} << 20;

// How far one read in segments goes, at most, so that its bookkeeping (a
// result for each segment, an offset for each write) stays small.
inline constexpr std::uint64_t kMaxSegmentedReadBytes = std::uint64_t{1} << 28;

// How many of a segment's tokens are listed, at most, where the path lists
// them: its parse converts them from the list, and parses the rest from its
// bytes. Room for all the numbers of eight digits or more that a segment
// of the default size holds (they take most of the time), in a list of
// 64 KiB, touched only as far as it is filled: each thread's two lists,
// beside its two buffers of a segment, stay within its core's own cache.
inline constexpr std::size_t kListCapacity = std::size_t{1} << 14;

// A read of `size` bytes at `offset` into `to`, as pread(2); the tests
// hand in ones that fail or come back short.
using ReadAt = ssize_t (*)(int fd, void* to, std::size_t size, off_t offset);

// Where the memory of a thread's buffers and lists comes from: `size`
// bytes, zeroed where asked, or nullptr; and where it goes back. The
// program's is the heap's; the tests hand in memory laid between pages that
// cannot be read, so that a read outside the room the buffers and lists
// promise faults.
struct ScratchMemory {
  void* (*obtain)(std::size_t size, bool zeroed);
  void (*release)(void* memory, std::size_t size);
};

inline constexpr ScratchMemory kHeapMemory{
    [](std::size_t size, bool zeroed) {
      return zeroed ? std::calloc(size, 1) : std::malloc(size);
    },
    [](void* memory, std::size_t) { std::free(memory); }};

// How segmented reads are made, and when the reader makes one.
struct SegmentSettings {
  // How many threads: 0 for one for each processor the program may run on
  // (threads.h), and there none on one processor; in a plan, how many it
  // runs.
  std::size_t threads = 0;
  // The bytes of a segment, before its cut moves on to white space.
  std::size_t segmentSize = kSegmentSize;
  std::size_t listCapacity = kListCapacity;
  ReadAt readAt = ::pread;
  const ScratchMemory* memory = &kHeapMemory;
  // Not for fewer entries owed, or fewer bytes left in the file.
  std::size_t minEntries = kMinSegmentedEntries;
  std::uint64_t minBytes = kMinSegmentedBytes;
  // How far one read goes, at most.
  std::uint64_t maxBytes = kMaxSegmentedReadBytes;
};

}  // namespace dynamic_arrays
