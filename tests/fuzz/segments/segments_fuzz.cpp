// Fuzz target: the segmented read of a file against the reader reading the
// same file one int at a time (support/segment_check.h). The first three
// bytes choose how it reads; the rest is the file. Any difference in the
// ints taken, their sum, the entries after them, the end or the marks
// aborts with a description of it.
//
// Byte s: segments of s % 32 + 1 bytes, or 64 times that if s & 0x80 is
// set, on (s >> 5) % 4 + 1 threads. Byte m: marks every m % 8 + 1 entries;
// lists of (m >> 3) % 8 token ends on the AVX2 path, or the program's
// capacity for 0; on every path this processor runs, not the best alone,
// if m & 0x40 is set; and a count of half the ints the file holds, not room
// for all it could, if m & 0x80 is. Byte r: each read of a segment gives
// at most r bytes, as a read may, or all it asks for where r is 0.
//
// The corpus in tests/fuzz/segments/corpus holds hand-picked seeds, named
// for what they hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/kernels/paths.h"
#include "support/segment_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::uint8_t segments = next();
  const std::uint8_t marks = next();
  const std::uint8_t reads = next();
  const std::size_t segmentSize =
      (std::size_t{segments} % 32 + 1) * ((segments & 0x80) != 0 ? 64 : 1);
  const std::size_t listCapacity =
      (marks >> 3) % 8 != 0 ? (marks >> 3) % 8 : dynamic_arrays::kListCapacity;
  dynamic_arrays::SegmentPlan plan = testing_support::wholeFile(
      -1, 0, segmentSize, std::size_t{segments} / 32 % 4 + 1, listCapacity);
  if (reads != 0) {
    testing_support::shortReadSize = reads;
    plan.settings.readAt = testing_support::shortRead;
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + at,
                              size - at);
  for (const dynamic_arrays::Path* path : dynamic_arrays::runnablePaths()) {
    plan.path = path;
    const std::string difference = testing_support::segmentedDifference(
        text, plan, marks % 8 + 1, (marks & 0x80) != 0);
    if (!difference.empty()) {
      std::fprintf(stderr,
                   "segmented read on the %s path differs from the "
                   "reader: %s\n",
                   path->name, difference.c_str());
      std::abort();
    }
    if ((marks & 0x40) == 0) break;
  }
  return 0;
}
