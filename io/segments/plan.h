// What a segmented read is asked to do, and where it cuts: one read's plan,
// with the settings (settings.h) it is made with, the entries whose offsets
// it gives, and the span of bytes each segment reads. The reader decides
// when to read in segments (input/when_to_segment.h); segmented_read.h
// does it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "io/kernels/paths.h"
#include "io/segments/settings.h"

namespace dynamic_arrays {

// One segmented read.
struct SegmentPlan {
  int fd = -1;
  off_t start = 0;    // where one reader would go on
  off_t limit = 0;    // how far this read goes, at most
  off_t fileEnd = 0;  // the size of the file, from fstat
  const Path* path = &chosenPath();
  SegmentSettings settings{.threads = 1};
};

// How many segments a plan's bytes are cut into.
inline std::size_t segmentCountOf(const SegmentPlan& plan) {
  const auto bytes = static_cast<std::uint64_t>(plan.limit - plan.start);
  const std::size_t size = plan.settings.segmentSize;
  return static_cast<std::size_t>((bytes + size - 1) / size);
}

// The bytes a segment reads: from its place, up to the next, and the
// kCutReach after that (where the file has them), within which its end is
// cut just after the first white space. The first segment starts where the
// plan does; every other, at the first white space within kCutReach of its
// place, the same byte, which always lies between tokens: with none there,
// the token across the cut is longer than any the paths take, and the
// segment before it stops there.
struct SegmentSpan {
  off_t from;         // the offset of its first byte
  std::size_t toCut;  // the bytes up to the next segment's place
  std::size_t size;   // all it reads
  bool last;          // it reaches the plan's limit
  bool endsTheFile;   // its place of cut is the file's end: no cut
};

inline SegmentSpan spanOf(const SegmentPlan& plan, std::size_t segment) {
  // Each offset from those below it, so that none passes the file's end:
  // a file may end at the largest offset there is.
  const off_t from =
      plan.start + static_cast<off_t>(segment * plan.settings.segmentSize);
  const auto toCut = static_cast<std::size_t>(
      std::min<std::uint64_t>(plan.settings.segmentSize,
                              static_cast<std::uint64_t>(plan.limit - from)));
  const off_t to = from + static_cast<off_t>(toCut);
  const std::size_t size =
      toCut + static_cast<std::size_t>(std::min<std::uint64_t>(
                  kCutReach, static_cast<std::uint64_t>(plan.fileEnd - to)));
  return {from, toCut, size, to == plan.limit, to == plan.fileEnd};
}

}  // namespace dynamic_arrays
