// What a path is: the kernels of one instruction set, as a table of
// functions, and the contract each of them keeps on every path. The reader
// and the segmented read call them through the table chosen for the
// processor (chosen.h), and test no instruction set themselves. The kernels
// take only common tokens, an optional sign and 1 to 10 digits whose value
// fits an int, and decline every other token, which the reader's exact path
// decides; the tests and the fuzzer hold every path to that exact one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/kernels/bytes.h"

namespace dynamic_arrays {

// Where taking the ints at hand stopped, and how many it took.
struct AtHand {
  const char* next;
  std::size_t taken;
};

// What listing a segment's tokens found besides their ends.
struct ListedTokens {
  std::size_t count;
  bool stopped;   // by a byte of the input, not by `most`
  bool anyMinus;  // some listed token may be negative
  // Where it stopped, from the list's start, if it did: the byte that
  // stopped it, or the start of a chunk where no token ends.
  std::size_t stoppedAt;
};

struct Kernels {
  // The instruction set's name, as the README and the benchmark say it.
  const char* name;

  // takeAtHand(next, end, to, count): takes up to `count` ints from the
  // data at `next`, which ends at `end` with the room and the sentinel that
  // BlockInput gives its data, into to[0], to[1], ...: the common tokens,
  // each as the reader's operator>> would take it as it stands,
  // stopping before the first other one. It returns the end of the last
  // one's digits (or `next`, with none), and how many; no entry past the
  // last is written.
  AtHand (*takeAtHand)(const char* next, const char* end, int* to,
                       std::size_t count);

  // countTokens(p, end): the runs of bytes in [p, end) that are not white
  // space, as if the byte before `p` were white space. The 16 bytes before
  // `p` and the 64 from `end` on are readable.
  std::size_t (*countTokens)(const char* p, const char* end);

  // sumOfInts(from, to): the sum of the ints in [from, to), in 64 bits,
  // which hold the exact total of up to 2^31 - 1 ints of either sign.
  std::int64_t (*sumOfInts)(const int* from, const int* to);

  // A segment's tokens in two steps, for a read in segments, which must
  // know how many tokens a segment holds before it converts them: null
  // where the path has no such steps.
  //
  // listTokens(p, most, ends) sets ends[-1] to 0 and lists the ends of the
  // tokens from `p` on in ends[0], ends[1], ...: offsets from `p`, each
  // just after a token's last digit, in 32 bits. It requires what
  // takeAtHand requires of `p`, fewer than 2^32 bytes up to the sentinel,
  // and room in `ends` for `most` and listRoomPastTheLast more. It stops
  // with at least `most` listed, at the first byte that takeAtHand would
  // stop at, or at a sign right after a digit: every end listed before that
  // byte is just before white space, so each is a token of bytes that are
  // not white space; one at that byte (a sign) is not.
  ListedTokens (*listTokens)(const char* p, std::size_t most,
                             std::uint32_t* ends);
  // convertListed(p, ends, count, anyMinus, to, sum) converts the first
  // `count` tokens listed into to[0], ..., and returns how many: all, or
  // those before the first that does not fit an int; it adds their sum to
  // `sum`. `anyMinus` is the list's own. It may write the entries of `ends`
  // past `count`.
  std::size_t (*convertListed)(const char* p, std::uint32_t* ends,
                               std::size_t count, bool anyMinus, int* to,
                               std::int64_t& sum);
  std::size_t listRoomPastTheLast;

  // The least room takeAtHand takes many tokens at a time with, before it
  // goes on one a step; 0 where it takes one a step alone.
  std::size_t manyAtATimeFrom;
};

// The loop that takeAtHand is on every path: many tokens a step while
// `takeMany` takes them (it adds how many to `taken`), then one by
// `takeOne`, whatever the many-at-a-time step stopped before, and so on.
// `takeOne(p, end, value)` stores the value of a common token at `p` and
// returns its end, or returns nullptr for any other token.
template <auto takeMany, auto takeOne>
inline AtHand takeInSteps(const char* next, const char* end, int* to,
                          std::size_t count) {
  std::size_t taken = 0;
  while (taken < count) {
    next = takeMany(next, to + taken, count - taken, taken);
    if (taken == count) break;
    const char* const after = takeOne(pastWhiteSpace(next), end, to[taken]);
    if (after == nullptr) break;
    next = after;
    ++taken;
  }
  return {next, taken};
}

// The many-at-a-time step of a path that has none.
inline const char* noneAtATime(const char* p, int*, std::size_t, std::size_t&) {
  return p;
}

}  // namespace dynamic_arrays
