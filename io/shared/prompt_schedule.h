// The schedule of a run of prompted entries: where the writer's writes fall
// among them, and where the input stands at each. It ties the two
// directions together, and is one object from end to end:
//
// - The prompt loop (io/prompted_reads.h) makes it from the writer: the
//   first write comes with the prompt after entry `first`, then one with
//   every `period`-th prompt after it; `outputFd` is where they go.
// - The reader (io/input/reader.h) holds offsets for it, one for each write
//   among the entries it may take, and hands it to the segmented read
//   (io/segments/segmented_read.h), which reads no file that `outputFd`
//   also writes.
// - The segmented read records, for each write among the entries it takes,
//   the offset just after the entry before that write: where one reader
//   would stand when the write goes out.
// - Back in the loop, the reader is moved to that offset before each write,
//   so that a write that fails, or a signal it raises, leaves the input
//   where one entry at a time would have left it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace dynamic_arrays {

struct PromptSchedule {
  // The entries, counted from the run's first, after which a write comes:
  // `first`, then every `period`-th after it (period at least 1).
  std::size_t first = 0;
  std::size_t period = 1;
  // Where the writes go.
  int outputFd = -1;
  // offsets[k]: where the input stands after entry entryOf(k), for the
  // marks that `capacity` holds.
  off_t* offsets = nullptr;
  std::size_t capacity = 0;

  // The first mark at entry `index` or after it, and the entry of a mark.
  std::size_t firstFrom(std::size_t index) const {
    return index <= first ? 0 : (index - first + period - 1) / period;
  }
  std::size_t entryOf(std::size_t mark) const { return first + mark * period; }

  // Holds offsets for every write among `entries` entries, in memory of its
  // own; false without it.
  bool holdOffsetsFor(std::size_t entries) {
    capacity = entries / period + 1;
    held.reset(static_cast<off_t*>(std::calloc(capacity, sizeof(off_t))));
    offsets = held.get();
    if (offsets == nullptr) capacity = 0;
    return offsets != nullptr;
  }

  // The memory of holdOffsetsFor(), where it was called.
  std::unique_ptr<off_t[], void (*)(void*)> held{nullptr, std::free};
};

}  // namespace dynamic_arrays
