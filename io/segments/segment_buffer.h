// A segment's buffer: how large one must be, where in it a segment's bytes
// go, with room before them, and a sentinel and room after them, for the
// paths' loads, and how they are read into it whole. It knows nothing of
// what the bytes hold, so that what only moves bytes, as the benchmark's
// floor does, reads and places them alike.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "io/kernels/path.h"
#include "io/segments/settings.h"

namespace dynamic_arrays {

// Room before the data for the paths' loads, and from the sentinel on for
// the sentinel and their loads past it.
inline constexpr std::size_t kSegmentHeadroom = kLoadRoom.before;
inline constexpr std::size_t kSegmentTailroom = kLoadRoom.fromSentinel;
static_assert(kSegmentHeadroom >= kLoadRoom.before &&
              kSegmentTailroom >= kLoadRoom.fromSentinel &&
              kSegmentTailroom >= 1);

// Where in its buffer a segment's bytes go: kCopyShift bytes on from where
// they lie in the file, round the 4 KiB (kCopySpan) that the low bits of an
// address span. The kernel copies a read's bytes with `rep movsb`, which on
// some x86 processors runs several times slower when the destination lies
// a little after the source within that span (as when a buffer's data
// starts a few dozen bytes in, and the reader's place in the file a little
// before that, in every segment alike); halfway round, neither can be close
// to the other.
inline constexpr std::size_t kCopySpan = 4096;
inline constexpr std::size_t kCopyShift = kCopySpan / 2;

// The bytes of a buffer that holds any segment of `segmentSize`: the
// headroom, the placement's shift, the segment and the kCutReach bytes read
// past its place of cut, and the tailroom from the sentinel where the data
// ends furthest on.
inline std::size_t segmentBufferSize(std::size_t segmentSize) {
  return kSegmentHeadroom + kCopySpan - 1 + segmentSize + kCutReach +
         kSegmentTailroom;
}

// Reads `size` bytes at `offset` of `fd` whole with `readAt`; false if a
// read fails or the file ends first.
inline bool readWhole(ReadAt readAt, int fd, char* to, std::size_t size,
                      off_t offset) {
  while (size != 0) {
    const ssize_t n = readAt(fd, to, size, offset);
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The first byte after the headroom of `buffer` that lies kCopyShift on
// from file offset `from`, round the span.
inline char* placeFor(char* buffer, off_t from) {
  char* const earliest = buffer + kSegmentHeadroom;
  const std::size_t wanted =
      (static_cast<std::size_t>(from) + kCopyShift) % kCopySpan;
  const std::size_t at = reinterpret_cast<std::uintptr_t>(earliest) % kCopySpan;
  return earliest + (wanted + kCopySpan - at) % kCopySpan;
}

}  // namespace dynamic_arrays
