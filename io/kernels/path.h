// What a path is: the kernels of one instruction set, as a table of
// functions, with what the processor must have to run them, and the
// contract each of them keeps on every path; and the room around its data
// that any kernel may load. The reader and the segmented read call them
// through the path chosen for the processor (paths.h), and test no
// instruction set themselves. The kernels take only common tokens, an
// optional sign and 1 to 10 digits whose value fits an int, and decline
// every other token, which the reader's exact reading decides; the tests
// and the fuzzer hold every path to that exact one.
//
// A path is one file of io/kernels/: its kernels, its table (kPath:
// kLeftOut where the build leaves it out) and the processor features it needs,
// written once for the functions' target attribute and the run-time check
// alike (DYNAMIC_ARRAYS_TARGET, DYNAMIC_ARRAYS_PROCESSOR_HAS). A build
// leaves a path out where DYNAMIC_ARRAYS_LEAVE_OUT_<NAME> is defined; the
// path's file alone asks.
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

// The bytes around the data of a block or a segment that a path's kernels
// may load: before its first byte, and from its sentinel on. Every buffer
// that feeds a path gives at least this room and asserts it; each path's
// file asserts that its loads stay within it, so that a wider kernel
// changes this and no buffer by hand.
struct LoadRoom {
  std::size_t before;
  std::size_t fromSentinel;  // the sentinel's byte included
};
inline constexpr LoadRoom kLoadRoom{.before = 16, .fromSentinel = 64};

struct Path {
  // The instruction set's name, as the README and the benchmark say it,
  // and how the path reads, as the benchmark's report says it.
  const char* name;
  const char* summary;

  // Whether every processor the build runs on runs the path; where not,
  // whether this one does (runs), asked once, before main.
  bool runsEverywhere;
  bool (*runs)() = nullptr;

  // parseCommonToken(p, end, value): one common token at `p`, as the
  // reader's operator>> takes it (sse2.h's contract), or nullptr for any
  // other; the path that runs everywhere inlines it into operator>>.
  // parsesCommonTokens: false where it declines every token, and then the
  // reader reads every token exactly, and no file in segments.
  const char* (*parseCommonToken)(const char* p, const char* end, int& value);
  bool parsesCommonTokens;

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
  // space, as if the byte before `p` were white space. The kLoadRoom around
  // [p, end) is readable.
  std::size_t (*countTokens)(const char* p, const char* end);

  // sumOfInts(from, to): the sum of the ints in [from, to), in 64 bits,
  // which hold the exact total of up to 2^31 - 1 ints of either sign.
  std::int64_t (*sumOfInts)(const int* from, const int* to);

  // A segment's tokens in two steps, for a read in segments, which must
  // know how many tokens a segment holds before it converts them: null
  // (the default) where the path has no such steps.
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
                             std::uint32_t* ends) = nullptr;
  // convertListed(p, ends, count, anyMinus, to, sum) converts the first
  // `count` tokens listed into to[0], ..., and returns how many: all, or
  // those before the first that does not fit an int; it adds their sum to
  // `sum`. `anyMinus` is the list's own. It may write the entries of `ends`
  // past `count`.
  std::size_t (*convertListed)(const char* p, std::uint32_t* ends,
                               std::size_t count, bool anyMinus, int* to,
                               std::int64_t& sum) = nullptr;
  std::size_t listRoomPastTheLast = 0;

  // The least room takeAtHand takes many tokens at a time with, before it
  // goes on one a step; 0 (the default) where it takes one a step alone.
  std::size_t manyAtATimeFrom = 0;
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

// The kPath of a path that the build leaves out: a table without a name,
// which no list takes. A table, not null, so that whether the build has a
// path is read from the table itself: a constant also where the compiler
// will not compare addresses while it compiles (under the sanitizers).
inline constexpr Path kLeftOut{};
constexpr bool isBuilt(const Path* path) { return path->name != nullptr; }

// The processor features a path needs, written once in its file as a list
// `features(first, then)`: first("one") then("another") ...; made into the
// target attribute of its functions, and into the run-time check.
#define DYNAMIC_ARRAYS_FEATURE_NAME(feature) feature
#define DYNAMIC_ARRAYS_NEXT_FEATURE_NAME(feature) "," feature
#define DYNAMIC_ARRAYS_TARGET(features) \
  gnu::target(                          \
      features(DYNAMIC_ARRAYS_FEATURE_NAME, DYNAMIC_ARRAYS_NEXT_FEATURE_NAME))
#define DYNAMIC_ARRAYS_AND_PROCESSOR_HAS(feature) \
  &&__builtin_cpu_supports(feature)
#define DYNAMIC_ARRAYS_PROCESSOR_HAS(features)                           \
  (__builtin_cpu_init(), true features(DYNAMIC_ARRAYS_AND_PROCESSOR_HAS, \
                                       DYNAMIC_ARRAYS_AND_PROCESSOR_HAS))

// The many-at-a-time step of a path that has none.
inline const char* noneAtATime(const char* p, int*, std::size_t, std::size_t&) {
  return p;
}

}  // namespace dynamic_arrays
