// Ints read one after another, each after a prompt of its own: the loop of a
// dialogue that asks for numbers, with the ints already at hand taken many
// at a time. It uses the writer and the reader, and knows nothing of the
// prompt's words or of what the numbers are for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/kernels/paths.h"
#include "io/output/writer.h"
#include "io/shared/prompt_schedule.h"

namespace dynamic_arrays {

// What readAfterPrompts read: how many ints from the start may hold a value
// (every int from there on was left untouched), and the sum of them all.
struct PromptedInts {
  int stored = 0;
  // 64 bits hold the exact total of up to 2^31 - 1 ints of either sign.
  std::int64_t sum = 0;
};

// Reads up to `count` ints into to[0], to[1], ..., writing `prompt` to `out`
// before each read from `in`, and returns how many of them from the start may
// hold a value, and their sum. The array must hold 0 throughout.
//
// It does exactly what this loop does, and nothing else can be seen of it:
//
//   for (int i = 0; i < count; ++i) {
//     out << prompt;
//     int tmp = 0;  // stays 0 when the read gives no value
//     in >> tmp;
//     if (tmp != 0) to[i] = tmp;
//   }
//
// The same bytes go out, in the same writes; each write comes with the input
// consumed up to the same byte, so that a write that fails, or a signal it
// raises, leaves the same input for the next reader; an int whose read gives
// no value is not stored; and the reader ends at the same byte, good() or
// not alike (once it is not, the reads that could only fail are not made).
//
// How: the writer can say how many copies of the prompt it can still count
// without a write (copiesBeforeWrite). That many ints, if the block holds
// them, are read at hand with no read of the descriptor, so nothing waits
// between their prompts, and the prompts are counted after them in one step,
// landing in the same writes. From a large regular file, the ints are read
// in its segments on several threads (readSegmentsAfterPrompts, below).
// Once input has failed or ended, every read gives no value, so the prompts
// still owed go out at once. Each int is summed as it is read, while it is
// still in the core's cache.
template <typename Out, typename In>
std::size_t readSegmentsAfterPrompts(Out& out, const RepeatedText& prompt,
                                     In& in, int* to, std::size_t count,
                                     std::int64_t& sum);

template <typename Out, typename In>
PromptedInts readAfterPrompts(Out& out, const RepeatedText& prompt, In& in,
                              int* to, int count) {
  PromptedInts read;
  int i = 0;
  while (i < count) {
    if (in.segmentsWorthTrying(static_cast<std::size_t>(count - i))) {
      if (const std::size_t taken = readSegmentsAfterPrompts(
              out, prompt, in, to + i, static_cast<std::size_t>(count - i),
              read.sum)) {
        i += static_cast<int>(taken);
        read.stored = i;
        if (i == count) break;
      }
    }
    const std::size_t room = std::min(static_cast<std::size_t>(count - i),
                                      out.copiesBeforeWrite(prompt));
    if (const std::size_t atHand = in.readAtHand(to + i, room)) {
      out.repeat(prompt, atHand);
      read.sum += chosenPath().sumOfInts(to + i, to + i + atHand);
      i += static_cast<int>(atHand);
      read.stored = i;
      if (i == count) break;
    }
    // Then one int, read whatever it takes.
    out << prompt;
    int tmp = 0;
    in >> tmp;
    if (tmp != 0) {
      to[i] = tmp;
      read.sum += tmp;
      read.stored = i + 1;
    }
    ++i;
    if (!in.good()) [[unlikely]] {
      out.repeat(prompt, static_cast<std::size_t>(count - i));
      break;
    }
  }
  return read;
}

// The ints of a large regular file read in its segments at once, on
// several threads (readInSegments), with their prompts then counted in
// pieces that end where a write comes, by the prompt schedule
// (io/shared/prompt_schedule.h); before each such write the reader is moved
// to where it would stand after the last int before it, so that each write
// comes with the input consumed to the same byte as in the loop above.
// Returns how many ints it read, and adds their sum to `sum`.
template <typename Out, typename In>
std::size_t readSegmentsAfterPrompts(Out& out, const RepeatedText& prompt,
                                     In& in, int* to, std::size_t count,
                                     std::int64_t& sum) {
  // The next write comes with the prompt after this many, then with every
  // `period`-th.
  const std::size_t beforeWrite = out.copiesBeforeWrite(prompt);
  const std::size_t period = out.copiesBetweenWrites(prompt);
  if (beforeWrite == 0 || period == 0) return 0;
  PromptSchedule schedule{
      .first = beforeWrite - 1, .period = period, .outputFd = out.fd()};
  const auto read = in.readInSegments(to, count, schedule);
  std::size_t done = 0;
  for (std::size_t mark = 0;; ++mark) {
    const std::size_t room =
        std::min(read.taken - done, out.copiesBeforeWrite(prompt));
    out.repeat(prompt, room);
    done += room;
    if (done == read.taken) break;
    in.skipTo(schedule.offsets[mark]);
    out << prompt;  // writes
    ++done;
  }
  if (read.taken != 0) in.skipTo(read.end);
  sum += read.sum;
  return read.taken;
}

}  // namespace dynamic_arrays
