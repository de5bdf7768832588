// The ints at hand in a block of data: the tokens that the reader's fast
// paths take each as it stands, read straight from the bytes, with no read
// of a descriptor. The reader takes them from its block; a segmented read
// takes them from the segments of a file. Either decides every other token
// itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "io/reader_avx2_path.h"
#include "io/reader_fast_path.h"

namespace dynamic_arrays {

// White space as `std::istream` skips it in the "C" locale.
constexpr bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// The same by table, indexed by the byte as unsigned: one load and one
// compare a byte, for the loop before the fast path.
inline constexpr auto kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = isWhiteSpace(static_cast<char>(c));
  }
  return table;
}();

// The first byte from `p` on that is not white space, before the fast
// path. A loop, not arithmetic: its branches are predicted, so that the
// load of the token does not wait for the loads of the white space.
inline const char* pastWhiteSpace(const char* p) {
  while (kWhiteSpace[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The ways the ints at hand can be taken: one token a step on the fast
// path, or many on the AVX2 path, where the build and the processor have
// it, with the fast path for what it stops before.
enum class AtHandPath { kOneToken, kAvx2 };

// The fastest way this build has on this processor.
inline AtHandPath fastestAtHandPath() {
  return avx2Runs() ? AtHandPath::kAvx2 : AtHandPath::kOneToken;
}

// The sum of the ints in [from, to), in 64 bits, which hold the exact total
// of up to 2^31 - 1 ints of either sign: a loop the compiler vectorizes,
// where the processor has AVX2 (the AVX2 path) with its widening of four
// ints to 64 bits in one instruction, where SSE2 takes several.
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
[[gnu::target("avx2")]] inline std::int64_t sumOfIntsOnAvx2(const int* from,
                                                            const int* to) {
  return std::accumulate(from, to, std::int64_t{0});
}
#endif

inline std::int64_t sumOfInts(AtHandPath path, const int* from, const int* to) {
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (path == AtHandPath::kAvx2) return sumOfIntsOnAvx2(from, to);
#endif
  (void)path;
  return std::accumulate(from, to, std::int64_t{0});
}

// Where taking the ints at hand stopped, and how many it took.
struct AtHand {
  const char* next;
  std::size_t taken;
};

// Takes up to `count` ints from the data at `next`, which ends at `end`
// with the room and the sentinel that both fast paths require
// (BlockInput's), into to[0], to[1], ...: the tokens that the fast path
// would take each as it stands, stopping before the first other one. It
// returns the end of the last one's digits (or `next`, with none), and how
// many; no entry past the last is written.
inline AtHand takeAtHand(const char* next, const char* end, int* to,
                         std::size_t count, AtHandPath path) {
  std::size_t taken = 0;
  while (taken < count) {
    // Many tokens a step while it takes them, then one, whatever the
    // many-at-a-time path stopped before.
    if (path == AtHandPath::kAvx2) {
      next = parseManyOnAvx2Path(next, to + taken, count - taken, taken);
      if (taken == count) break;
    }
    const char* const after =
        parseOnFastPath(pastWhiteSpace(next), end, to[taken]);
    if (after == nullptr) break;
    next = after;
    ++taken;
  }
  return {next, taken};
}

}  // namespace dynamic_arrays
