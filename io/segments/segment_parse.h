// A segment's tokens: counted (and on a path that lists them, listed)
// before the segments before it are parsed, then parsed into the array
// from the index that their count gives, and held to one reader's reading:
// one int for each token, each followed by white space.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/kernels/paths.h"
#include "io/segments/plan.h"
#include "io/segments/segment_bytes.h"
#include "io/shared/prompt_schedule.h"

namespace dynamic_arrays {

// A segment read and counted, whose tokens wait to be parsed.
struct CountedSegment {
  SegmentBytes bytes;
  std::size_t tokens = 0;
  // The first of its tokens, as far as they were listed: their ends, from
  // bytes.first, and whether any may be negative; the rest were counted
  // from `rest` on.
  std::uint32_t* ends = nullptr;
  std::size_t listed = 0;
  bool anyMinus = false;
  const char* rest = nullptr;
};

// The entries of each list of a segment's token ends on `kernels`' path:
// the start, the tokens, and those the listing writes past the last; 0 for
// a path that lists none.
inline std::size_t listSizeFor(const Path& path, std::size_t listCapacity) {
  return path.listTokens == nullptr
             ? 0
             : 1 + listCapacity + path.listRoomPastTheLast;
}

// Counts the tokens of `read`. Where the path lists tokens and there is a
// list, the first are listed: their ends, which the segment's parse then
// converts with no second pass over their bytes. The list stops at its
// capacity, at the first token the path does not take (which ends the
// read) or at a run of white space as long as a chunk; the runs of bytes
// that are not white space after the last token listed are counted.
inline CountedSegment countSegment(const SegmentPlan& plan,
                                   const SegmentBytes& read,
                                   std::uint32_t* list) {
  const Path& path = *plan.path;
  CountedSegment counted{.bytes = read, .rest = read.first};
  if (list != nullptr) {
    std::uint32_t* const ends = list + 1;
    const ListedTokens listed =
        path.listTokens(read.first, plan.settings.listCapacity, ends);
    std::size_t tokens = listed.count;
    // One that ends at the sign that stopped the list is no token of its
    // own: 12-5.
    if (listed.stopped && tokens != 0 && ends[tokens - 1] == listed.stoppedAt) {
      --tokens;
    }
    counted.ends = ends;
    counted.listed = tokens;
    counted.anyMinus = listed.anyMinus;
    if (tokens != 0) counted.rest = read.first + ends[tokens - 1];
  }
  counted.tokens = counted.listed + path.countTokens(counted.rest, read.end);
  return counted;
}

// Whether the ints taken from `p` on are the first tokens there, one for
// one: each followed by white space, and none of them two ints glued
// together (12-5, 3+4) in the place of two tokens. If not, how many from the
// start are, and where the last of those ends. `tokens` is the count of
// tokens in [p, end).
inline AtHand oneForOne(const Path& path, const char* p, const char* end,
                        AtHand took, std::size_t tokens) {
  if (took.taken == tokens) {
    // As many ints as tokens: every token gave one, unless one gave two
    // and a token after the last int gave none.
    const char* rest = took.next;
    while (rest != end && isWhiteSpace(*rest)) ++rest;
    if (rest == end) return took;
  } else if (isWhiteSpace(*took.next) &&
             path.countTokens(p, took.next) == took.taken) {
    return took;
  }
  AtHand single{p, 0};
  for (int value = 0; single.taken < took.taken; ++single.taken) {
    const char* const after =
        path.parseCommonToken(pastWhiteSpace(single.next), end, value);
    if (after == nullptr || !isWhiteSpace(*after)) break;
    single.next = after;
  }
  return single;
}

// Where a segment's ints go: the array of `count` entries, and the prompt
// schedule whose writes' offsets are wanted.
struct SegmentTarget {
  int* to;
  std::size_t count;
  const PromptSchedule* schedule;
};

// What a segment's parse found, read by the caller after the join.
struct SegmentResult {
  bool parsed = false;    // it looked at its tokens at all
  bool allTaken = false;  // it took every token it holds
  std::size_t first = 0;  // the index of its first token
  std::size_t taken = 0;
  std::size_t stored = 0;  // entries from `first` on that it may have written
  off_t end = 0;           // just after its last int taken
  std::int64_t sum = 0;    // of the ints taken
};

// Converts the first `wanted` of the tokens listed into the array from
// entry first on, recording the schedule's offsets among them, and returns how
// many it took, adding their sum to `sum`: each is one of bytes that are not
// white space, and the list gives the offsets.
inline AtHand takeListed(const Path& path, const CountedSegment& counted,
                         std::size_t wanted, const SegmentTarget& target,
                         std::size_t first, std::int64_t& sum) {
  const SegmentBytes& read = counted.bytes;
  if (wanted == 0) return {read.first, 0};
  const std::size_t taken =
      path.convertListed(read.first, counted.ends, wanted, counted.anyMinus,
                         target.to + first, sum);
  const off_t firstOffset = read.from + (read.first - read.bytes);
  const PromptSchedule& schedule = *target.schedule;
  for (std::size_t mark = schedule.firstFrom(first); mark < schedule.capacity;
       ++mark) {
    const std::size_t index = schedule.entryOf(mark);
    if (index >= first + taken) break;
    schedule.offsets[mark] =
        firstOffset + static_cast<off_t>(counted.ends[index - first]);
  }
  return {taken == 0 ? read.first : read.first + counted.ends[taken - 1],
          taken};
}

// Parses the tokens of a segment after those `from` took, up to `wanted`
// in all, from the bytes at counted.rest on, setting result.stored and the
// schedule's offsets among them, and returns how many it took in all one for
// one.
inline AtHand parseRest(const Path& path, const CountedSegment& counted,
                        std::size_t wanted, const SegmentTarget& target,
                        SegmentResult& result, AtHand from) {
  const SegmentBytes& read = counted.bytes;
  // In pieces that end at the schedule's writes, whose offsets are wanted.
  const PromptSchedule& schedule = *target.schedule;
  AtHand took{counted.rest, from.taken};
  while (took.taken < wanted) {
    const std::size_t index = result.first + took.taken;
    const std::size_t mark = schedule.firstFrom(index);
    const std::size_t marked = schedule.entryOf(mark);
    const std::size_t piece = std::min(wanted - took.taken, marked - index + 1);
    const AtHand next =
        path.takeAtHand(took.next, read.end, target.to + index, piece);
    took = {next.next, took.taken + next.taken};
    if (next.taken != piece) break;
    if (index + piece - 1 == marked && mark < schedule.capacity) {
      schedule.offsets[mark] = read.from + (took.next - read.bytes);
    }
  }
  result.stored = took.taken;
  if (took.taken == from.taken) return from;
  const AtHand rest = oneForOne(path, counted.rest, read.end,
                                {took.next, took.taken - from.taken},
                                counted.tokens - counted.listed);
  return rest.taken == 0 ? from : AtHand{rest.next, from.taken + rest.taken};
}

// Parses a segment counted into the array from entry `first` on, the count
// of the tokens of every segment before it.
inline SegmentResult parseSegment(const Path& path,
                                  const CountedSegment& counted,
                                  const SegmentTarget& target,
                                  std::size_t first) {
  SegmentResult result{.parsed = true, .first = first};
  if (first >= target.count) return result;
  const std::size_t wanted = std::min(counted.tokens, target.count - first);
  const std::size_t listed = std::min(wanted, counted.listed);
  AtHand took = takeListed(path, counted, listed, target, first, result.sum);
  const std::size_t fromList = took.taken;
  result.stored = took.taken;
  if (took.taken == listed && listed < wanted) {
    took = parseRest(path, counted, wanted, target, result, took);
  }
  const SegmentBytes& read = counted.bytes;
  result.taken = took.taken;
  result.end = read.from + (took.next - read.bytes);
  // The rest summed here, while the ints are still in the core's cache.
  const int* const ints = target.to + first;
  result.sum += path.sumOfInts(ints + fromList, ints + result.taken);
  result.allTaken = took.taken == counted.tokens && read.endsAtCut;
  return result;
}

}  // namespace dynamic_arrays
