// Ints read from a regular file in segments, on several threads at once,
// exactly as one reader reading on from the same byte would read them: the
// common tokens, each followed by white space, until the first other one,
// which is left to that reader.
//
// Contract of readSegments(plan, to, count, schedule):
// - Requires: `plan.fd` is a regular file; `to` has `count` ints, all 0.
// - Reads the file with plan.settings.readAt from `plan.start` on, at most
//   to `plan.limit` and not past the size fstat gave (`plan.fileEnd`); the
//   descriptor's offset is left alone.
// - Stores the ints that one reader would read from `plan.start` on, as
//   far as every one of them is a common token that is followed by white
//   space: at most `count`, and none of a token that reaches
//   `plan.fileEnd`, which may go on past it. It returns how many, with the
//   offset just after the last one's digits and their sum.
// - Every entry after those is 0 again when it returns: the segments after
//   the first token not taken may have stored some.
// - For each write of the prompt schedule (io/shared/prompt_schedule.h)
//   among the entries taken, after entry schedule.entryOf(k), it gives in
//   schedule.offsets[k] the offset just after that entry's digits: where
//   one reader would stand after it.
// - A segment whose read fails or comes back short takes nothing, and
//   neither does any after it: the reader reads them, and sees the failure
//   itself.
// - Without the memory or the threads it asks for, it takes what fewer
//   threads take; with no memory at all, nothing.
//
// How: the bytes are cut into segments (plan.h), which the threads
// (threads.h) take in order. Each thread reads a segment's bytes
// (segment_bytes.h), counts its tokens (segment_parse.h), and publishes
// the count; it then learns from the look-back (look_back.h) how many
// tokens come before the segment, and parses its tokens into the array at
// that index while its bytes are still in the core's cache. The thread
// that started the others makes the array's pages ahead of them
// (memory/array_pages.h). At the end, the segments' results are joined in
// order, up to the first that did not take all its tokens.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "io/segments/look_back.h"
#include "io/segments/plan.h"
#include "io/segments/segment_bytes.h"
#include "io/segments/segment_parse.h"
#include "io/segments/threads.h"
#include "io/shared/prompt_schedule.h"
#include "memory/array_pages.h"

namespace dynamic_arrays {

struct SegmentedInts {
  std::size_t taken = 0;
  off_t end = 0;  // just after the last int's digits; plan.start for none
  std::int64_t sum = 0;  // of the ints taken
};

namespace segmented_read {

// What the threads of one read share.
struct ReadState {
  const SegmentPlan& plan;
  SegmentTarget target;
  LookBack& order;
  SegmentResult* results;
  std::size_t bufferSize;
  std::size_t listSize;  // 0 for no lists of token ends
};

// Takes the next segment that can be taken, reads it and counts it; false
// if it takes nothing, and then none after it is taken.
inline bool countNext(ReadState& state, char* buffer, std::uint32_t* list,
                      CountedSegment& counted) {
  std::size_t segment = 0;
  if (!state.order.take(segment)) return false;
  SegmentBytes read;
  if (!readSegment(state.plan, segment, buffer, read)) {
    state.order.noneAfter(segment);
    return false;
  }
  counted = countSegment(state.plan, read, list);
  state.order.publishCount(segment, counted.tokens);
  if (read.last) state.order.noneAfter(segment);
  return true;
}

// Parses a segment counted, once the segments before it are counted too;
// with `pages`, makes the array's pages there ahead of it.
inline void parseCounted(ReadState& state, const CountedSegment& counted,
                         ArrayPages* pages) {
  const std::size_t segment = counted.bytes.segment;
  std::uint64_t before = 0;
  if (segment != 0) {
    if (!state.order.totalBefore(segment, before)) return;
    state.order.publishTotal(segment, before + counted.tokens);
  }
  if (pages != nullptr) {
    pages->populateAhead(static_cast<std::size_t>(before) + counted.tokens);
  }
  SegmentResult& result = state.results[segment];
  result = parseSegment(*state.plan.path, counted, state.target,
                        static_cast<std::size_t>(before));
  if (!result.allTaken) state.order.noneAfter(segment);
}

// A thread's work: segments in turn, while any is left that can be taken,
// each counted before the one before it is parsed. So the count of every
// segment before one is known by the time it is parsed, or soon after,
// and a thread seldom waits: the threads take segments in step, and one
// that parsed as soon as it had counted would wait for the others' counts
// of the segments just before. Its two buffers start zeroed, so that even
// the bytes past the sentinel that the paths load are defined; each has a
// list of token ends beside it, where the path lists them.
inline void readInTurn(ReadState& state, ArrayPages* pages) {
  const ScratchMemory& memory = *state.plan.settings.memory;
  // Each pair in one piece: apart, the four touch more fresh pages.
  const std::size_t bufferBytes = 2 * state.bufferSize;
  const std::size_t listBytes = 2 * state.listSize * sizeof(std::uint32_t);
  char* const buffers = static_cast<char*>(memory.obtain(bufferBytes, true));
  if (buffers == nullptr) return;
  // Without them, the tokens are counted. Not zeroed: each list is touched
  // only as far as it is filled.
  auto* const lists =
      listBytes == 0
          ? nullptr
          : static_cast<std::uint32_t*>(memory.obtain(listBytes, false));
  const auto listFor = [&](std::size_t k) {
    return lists == nullptr ? nullptr : lists + k * state.listSize;
  };
  CountedSegment counted[2];
  std::size_t current = 0;
  if (countNext(state, buffers, listFor(0), counted[0])) {
    for (;;) {
      const std::size_t next = 1 - current;
      const bool more = countNext(state, buffers + next * state.bufferSize,
                                  listFor(next), counted[next]);
      parseCounted(state, counted[current], pages);
      if (!more) break;
      current = next;
    }
  }
  if (lists != nullptr) memory.release(lists, listBytes);
  memory.release(buffers, bufferBytes);
}

// The work of a thread started by the caller.
inline void helpRead(void* state) {
  readInTurn(*static_cast<ReadState*>(state), nullptr);
}

}  // namespace segmented_read

// See the contract at the top.
inline SegmentedInts readSegments(const SegmentPlan& plan, int* to,
                                  std::size_t count,
                                  const PromptSchedule& schedule) {
  using namespace segmented_read;
  SegmentedInts read{0, plan.start};
  if (plan.limit <= plan.start || count == 0) return read;
  const std::size_t segmentCount = segmentCountOf(plan);
  LookBack order(segmentCount);
  std::unique_ptr<SegmentResult[], void (*)(void*)> results(
      static_cast<SegmentResult*>(
          std::calloc(segmentCount, sizeof(SegmentResult))),
      std::free);
  if (!order.ready() || !results) return read;

  ReadState state{
      .plan = plan,
      .target = {.to = to, .count = count, .schedule = &schedule},
      .order = order,
      .results = results.get(),
      .bufferSize = segmentBufferSize(plan.settings.segmentSize),
      .listSize = listSizeFor(*plan.path, plan.settings.listCapacity)};
  {
    const std::size_t threads = std::min(plan.settings.threads, segmentCount);
    HelperThreads helpers(threads == 0 ? 0 : threads - 1, helpRead, &state);
    ArrayPages pages(to, count);
    readInTurn(state, &pages);
  }

  // The segments in order, up to the first that did not take all its
  // tokens; then every entry past them is put back to 0.
  for (std::size_t segment = 0; segment < segmentCount; ++segment) {
    const SegmentResult& result = results[segment];
    if (!result.parsed || result.first != read.taken) break;
    if (result.taken != 0) {
      read.taken += result.taken;
      read.end = result.end;
      read.sum += result.sum;
    }
    if (!result.allTaken) break;
  }
  for (std::size_t segment = 0; segment < segmentCount; ++segment) {
    const SegmentResult& result = results[segment];
    if (!result.parsed) continue;
    const std::size_t from = std::max(result.first, read.taken);
    const std::size_t stored = result.first + result.stored;
    if (stored > from) std::fill(to + from, to + stored, 0);
  }
  return read;
}

}  // namespace dynamic_arrays
