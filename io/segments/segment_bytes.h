// A segment's bytes: read whole with the plan's reads into its thread's
// buffer (segment_buffer.h), and cut at white space (plan.h's span).
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/kernels/bytes.h"
#include "io/segments/plan.h"
#include "io/segments/segment_buffer.h"

namespace dynamic_arrays {

// A segment read and cut.
struct SegmentBytes {
  std::size_t segment = 0;
  off_t from = 0;  // the offset of bytes[0]
  const char* bytes = nullptr;
  const char* first = nullptr;  // its data, [first, end), then the sentinel
  const char* end = nullptr;
  bool endsAtCut = false;  // false: the token across its end is not its own
  bool last = false;       // no segment of the plan comes after it
};

// Reads segment `segment` of `plan` into `buffer` (of segmentBufferSize)
// and cuts it; false if it has nothing to take: its read failed or came
// back short, or its cuts leave no data.
inline bool readSegment(const SegmentPlan& plan, std::size_t segment,
                        char* buffer, SegmentBytes& read) {
  const SegmentSpan span = spanOf(plan, segment);
  char* const bytes = placeFor(buffer, span.from);
  if (!readWhole(plan.settings.readAt, plan.fd, bytes, span.size, span.from)) {
    return false;
  }
  // A cut is a white-space byte, with which the segment before it ends.
  const char* first = bytes;
  if (segment != 0)
    first = firstWhiteSpace(bytes, std::min(kCutReach, span.size));
  char* end = bytes + span.size;
  bool endsAtCut = true;
  if (!span.endsTheFile) {
    const char* const cut = firstWhiteSpace(
        bytes + span.toCut, std::min(kCutReach, span.size - span.toCut));
    // With none, the token across the cut is left to the reader.
    endsAtCut = cut != nullptr;
    end = endsAtCut ? bytes + (cut - bytes) + 1 : bytes + span.toCut;
  }
  if (first == nullptr || first > end) return false;
  *end = '\0';
  read = {.segment = segment,
          .from = span.from,
          .bytes = bytes,
          .first = first,
          .end = end,
          .endsAtCut = endsAtCut,
          .last = span.last};
  return true;
}

}  // namespace dynamic_arrays
