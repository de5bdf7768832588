// Ints read one after another, each after a prompt of its own: the loop of a
// dialogue that asks for numbers, with the ints already at hand taken many
// at a time. It uses the writer and the reader, and knows nothing of the
// prompt's words or of what the numbers are for.
#pragma once

#include <algorithm>
#include <cstddef>

#include "io/writer.h"

namespace dynamic_arrays {

// Reads up to `count` ints into to[0], to[1], ..., writing `prompt` to `out`
// before each read from `in`, and returns how many of them from the start may
// hold a value: every int from there on was left untouched.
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
// landing in the same writes. Once input has failed or ended, every read
// gives no value, so the prompts still owed go out at once.
template <typename Out, typename In>
int readAfterPrompts(Out& out, const RepeatedText& prompt, In& in, int* to,
                     int count) {
  int i = 0;
  int stored = 0;
  while (i < count) {
    const std::size_t room = std::min(static_cast<std::size_t>(count - i),
                                      out.copiesBeforeWrite(prompt));
    if (const std::size_t atHand = in.readAtHand(to + i, room)) {
      out.repeat(prompt, atHand);
      i += static_cast<int>(atHand);
      stored = i;
      if (i == count) break;
    }
    // Then one int, read whatever it takes.
    out << prompt;
    int tmp = 0;
    in >> tmp;
    if (tmp != 0) {
      to[i] = tmp;
      stored = i + 1;
    }
    ++i;
    if (!in.good()) [[unlikely]] {
      out.repeat(prompt, static_cast<std::size_t>(count - i));
      break;
    }
  }
  return stored;
}

}  // namespace dynamic_arrays
