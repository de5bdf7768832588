// The reader's many-at-a-time path, on processors with AVX2: the tokens at
// hand parsed 64 bytes at a time, four of them converted at once. Like the
// one-token fast path (reader_fast_path.h), it takes only common tokens and
// stops before any other, which the one-token path or the exact path then
// reads; the tests and the fuzzer hold it to both and to the exact path.
//
// WARNING: this code is performance-critical. Measure any change to it with
// `make bench`, against the build before the change.
//
// Contract of parseManyOnAvx2Path(p, to, room, taken):
// - Requires: the processor runs it (avx2Runs()); the data from `p` on ends
//   at a sentinel that is neither a digit, a sign nor white space; the 16
//   bytes before `p` and the 64 from the sentinel on are readable.
// - Reads, from `p` on, tokens that the one-token fast path would take each
//   as it stands and that end in white space or a sign: ones it can decide
//   without the byte after the block, and without what follows a sign.
// - Stores them in to[0], to[1], ... (at most `room` of them; none at all
//   while fewer than kAvx2Room are left), adds how many to `taken`, and
//   returns the end of the last one's digits, or `p` with none. No entry
//   past the ones taken is written.
// - It may stop before any token, at least before every one the fast path
//   would not take as it stands: one out of range, of more than ten digits,
//   without digits, glued to a byte that is none of the above, or reaching
//   the end of the block. The bytes it stops at are the reader's to decide.
//
// Built only for x86-64 with the fast path; DYNAMIC_ARRAYS_NO_AVX2_READER
// builds it out. Only the functions here are compiled for AVX2: the rest of
// the program stays plain x86-64 and runs everywhere, and avx2Runs() says
// whether this processor can take this path.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && !defined(DYNAMIC_ARRAYS_SCALAR_READER) && \
    !defined(DYNAMIC_ARRAYS_NO_AVX2_READER) &&                       \
    (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <utility>

#include "io/reader_fast_path.h"

// The instruction sets the path's functions are compiled for, and the
// processor must have: AVX2 for the vectors, BMI1 and BMI2 for the masks.
#define DYNAMIC_ARRAYS_AVX2 gnu::target("avx2,bmi,bmi2,popcnt")

namespace dynamic_arrays {

// Whether this processor runs the path: a few loads of what the runtime
// found at start, without a static of its own, whose guard would need the
// C++ runtime library.
inline bool avx2Runs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

namespace avx2_path {

// The most tokens taken from one chunk of 64 bytes: four groups of four.
inline constexpr std::size_t kMostInAChunk = 16;

// White space by its low four bits: a byte is white space exactly where the
// entry for its low four bits is the byte itself (bytes from 0x80 on look up
// 0). Twice, once for each 128-bit half of a vector.
alignas(32) inline constexpr unsigned char kWhiteSpaceByLowBits[32] = {
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0};

// The 64 bytes of a chunk, as bit masks with bit i for byte i.
struct ChunkMasks {
  std::uint64_t digits;
  std::uint64_t separators;  // white space, '+' and '-'
  std::uint64_t signs;       // '+' and '-'
  std::uint64_t minuses;
};

[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t joined(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
             << 32;
}

[[DYNAMIC_ARRAYS_AVX2]] inline ChunkMasks classify(const char* p) {
  const __m256i whiteTable =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kWhiteSpaceByLowBits));
  __m256i digits[2], separators[2], signs[2], minuses[2];
  for (std::size_t half = 0; half < 2; ++half) {
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
    // Subtracting '0' ^ 0x80 maps the digits, and only them, to -128..-119.
    const __m256i biased = _mm256_sub_epi8(b, _mm256_set1_epi8('0' ^ '\x80'));
    digits[half] = _mm256_cmpgt_epi8(_mm256_set1_epi8(-128 + 10), biased);
    minuses[half] = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'));
    signs[half] = _mm256_or_si256(minuses[half],
                                  _mm256_cmpeq_epi8(b, _mm256_set1_epi8('+')));
    const __m256i white =
        _mm256_cmpeq_epi8(_mm256_shuffle_epi8(whiteTable, b), b);
    separators[half] = _mm256_or_si256(white, signs[half]);
  }
  return {joined(digits[0], digits[1]), joined(separators[0], separators[1]),
          joined(signs[0], signs[1]), joined(minuses[0], minuses[1])};
}

// The bytes that stop the chunk's tokens: everything but digits and
// separators (the sentinel too), a sign not followed by a digit (but for one
// in the last byte, whose digits the next chunk sees), the eleventh digit of
// a run, and a digit in the first byte, which may go on a token before `p`.
[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t stops(const ChunkMasks& chunk) {
  const std::uint64_t d = chunk.digits;
  const std::uint64_t two = d & (d << 1);
  const std::uint64_t four = two & (two << 2);
  const std::uint64_t eight = four & (four << 4);
  const std::uint64_t eleven = eight & (four << 7);
  const std::uint64_t badSigns =
      chunk.signs & ~(d >> 1) & ~(std::uint64_t{1} << 63);
  return ~(d | chunk.separators) | badSigns | eleven | (d & 1);
}

// The tokens of the chunk at `p`, one slot after another, in order: each
// slot's end is the offset of its last digit; past the last token, 63 for
// the first slot and 64 for the others.
struct Slots {
  const char* p;
  std::uint64_t ends;  // the ends of the slots still to come
  std::uint64_t previousEnd = ~std::uint64_t{0};  // one before the chunk
};

// tzcnt, 64 for 0, without the zeroing instruction that GCC puts before it
// against a false dependency on its destination, which Intel processors
// before Skylake have and the AMD ones this runs on do not: one instruction
// a slot.
[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t trailingZeros(std::uint64_t x) {
  std::uint64_t count;
  asm("tzcnt %1, %0" : "=r"(count) : "r"(x) : "cc");
  return count;
}

// The next two slots' bytes, side by side: each the 16 up to its token's
// last digit (past the last token, those up to its end), with the entry
// of the table that keeps only those after the previous token.
struct Pair {
  __m256i bytes;
  __m256i zeros;  // '0' for each byte kept, 0xff before
};

[[DYNAMIC_ARRAYS_AVX2]] inline const char* nextSlot(
    Slots& slots, const unsigned char*& zeros) {
  const std::uint64_t end = trailingZeros(slots.ends);
  slots.ends = _blsr_u64(slots.ends);
  // The bytes after the previous end, up to 64 of them.
  zeros = fast_path::kDigitZeros.data() + (end - slots.previousEnd);
  slots.previousEnd = end;
  return slots.p + end - 15;
}

[[DYNAMIC_ARRAYS_AVX2]] inline Pair nextPair(Slots& slots) {
  const unsigned char* zeros0;
  const unsigned char* zeros1;
  const char* const window0 = nextSlot(slots, zeros0);
  const char* const window1 = nextSlot(slots, zeros1);
  return {_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(window1),
                              reinterpret_cast<const __m128i*>(window0)),
          _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(zeros1),
                              reinterpret_cast<const __m128i*>(zeros0))};
}

// The pair's digits, 0 to 9 in the last bytes of each half and every byte
// before them 0 (white space and signs come out 0 too).
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i digitsOf(const Pair& pair) {
  return _mm256_subs_epu8(pair.bytes, pair.zeros);
}

// For each 64-bit quarter of the pair, not zero where it holds the '-' of
// its half's token: a '-' among the bytes kept.
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i minusesOf(const Pair& pair) {
  const __m256i minus =
      _mm256_and_si256(_mm256_cmpeq_epi8(pair.bytes, _mm256_set1_epi8('-')),
                       _mm256_cmpeq_epi8(pair.zeros, _mm256_set1_epi8('0')));
  return _mm256_sad_epu8(minus, _mm256_setzero_si256());
}

// Two tokens' digits side by side, folded into groups of four digits (0 to
// 9999), in 32 bits each: digit pairs by (10, 1), then pairs of those by
// (100, 1).
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i quadsOf(__m256i digits) {
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010a));
  return _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x10064));
}

// The tokens' values, in 64-bit lanes, from groups of four digits packed to
// 16 bits: each token's four fold into two halves of eight digits, by
// (10000, 1), and the first half times 10^8 joins the second. Then the
// lanes that `negative` marks (not zero) are negated.
template <bool Signed>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i valuesOf(__m256i packedQuads,
                                                __m256i negative) {
  const __m256i halves =
      _mm256_madd_epi16(packedQuads, _mm256_set1_epi32(0x12710));
  const __m256i magnitudes = _mm256_add_epi64(
      _mm256_mul_epi32(halves, _mm256_set1_epi64x(100'000'000)),
      _mm256_mul_epi32(_mm256_srli_epi64(halves, 32), _mm256_set1_epi64x(1)));
  if constexpr (!Signed) return magnitudes;
  const __m256i ones = _mm256_cmpgt_epi64(negative, _mm256_setzero_si256());
  return _mm256_sub_epi64(_mm256_xor_si256(magnitudes, ones), ones);
}

// The lanes of `values` plus 2^31: a lane fits an int where its high 32 bits
// come out 0. Lanes past the chunk's tokens may not, which only sends the
// chunk to the rare path (tokensInRange), that looks at its tokens alone.
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i biasedForRange(__m256i values) {
  return _mm256_add_epi64(values, _mm256_set1_epi64x(std::int64_t{1} << 31));
}

// The next four slots' values, stored at `to`; returns them biased for the
// range test.
template <bool Signed>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i takeFour(Slots& slots, int* to) {
  const Pair first = nextPair(slots);   // tokens 0 and 1
  const Pair second = nextPair(slots);  // tokens 2 and 3
  // Packed, tokens 0 and 2 are in the low 128 bits, 1 and 3 in the high;
  // the signs' quarters are put in the same order.
  __m256i negative = _mm256_setzero_si256();
  if constexpr (Signed) {
    const __m256i a = minusesOf(first);
    const __m256i b = minusesOf(second);
    negative = _mm256_or_si256(_mm256_unpacklo_epi64(a, b),
                               _mm256_unpackhi_epi64(a, b));
  }
  const __m256i values = valuesOf<Signed>(
      _mm256_packus_epi32(quadsOf(digitsOf(first)), quadsOf(digitsOf(second))),
      negative);
  // The low 32 bits of each lane, back in token order.
  const __m256i ordered = _mm256_permutevar8x32_epi32(
      values, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm256_castsi256_si128(ordered));
  return biasedForRange(values);
}

// The same for the next two slots, stored at `to`.
template <bool Signed>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i takeTwo(Slots& slots, int* to) {
  const Pair pair = nextPair(slots);
  // Packed with itself: token 0 in the low 128 bits (as tokens 0 and 2 of a
  // four), 1 in the high (as 1 and 3).
  const __m256i quads = quadsOf(digitsOf(pair));
  __m256i negative = _mm256_setzero_si256();
  if constexpr (Signed) {
    const __m256i m = minusesOf(pair);
    negative = _mm256_or_si256(m, _mm256_shuffle_epi32(m, 0x4e));
  }
  const __m256i values =
      valuesOf<Signed>(_mm256_packus_epi32(quads, quads), negative);
  const __m256i ordered = _mm256_permutevar8x32_epi32(
      values, _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                   _mm256_castsi256_si128(ordered));
  return biasedForRange(values);
}

// takeFour on groups g..., one after another, unrolled; returns what they
// return, ORed: its high 32 bits in each lane are 0 where all fit an int.
template <bool Signed, std::size_t... g>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i takeGroups(Slots& slots, int* to,
                                                  std::index_sequence<g...>) {
  __m256i biased = _mm256_setzero_si256();
  ((biased = _mm256_or_si256(biased, takeFour<Signed>(slots, to + 4 * g))),
   ...);
  return biased;
}

// Rare: of the first `count` tokens of the chunk at `p` (their ends marked
// in `ends`), how many come before the first that does not fit an int, with
// the last of those one's end in `lastEnd`. Each is at most ten digits,
// after a sign or not, with the 16 bytes up to its last digit readable, as
// the fast path's valueOfDigits needs.
[[DYNAMIC_ARRAYS_AVX2]] [[gnu::noinline]] inline std::size_t tokensInRange(
    const char* p, std::uint64_t ends, std::size_t count,
    std::uint64_t& lastEnd) {
  std::size_t fit = 0;
  for (; fit < count; ++fit) {
    const std::uint64_t end = _tzcnt_u64(ends);
    ends = _blsr_u64(ends);
    const char* const digitsEnd = p + end + 1;
    const char* first = digitsEnd - 1;
    while (static_cast<unsigned char>(first[-1] - '0') < 10) --first;
    const unsigned weightsOffset =
        first[-1] == '-' ? fast_path::kNegativeWeightsOffset : 0;
    int value;
    if (!fast_path::valueOfDigits(digitsEnd,
                                  static_cast<int>(digitsEnd - first),
                                  weightsOffset, value)) {
      break;
    }
    lastEnd = end;
  }
  return fit;
}

// Takes the tokens of the chunk at `p` whose ends `ends` marks (in order,
// without a gap; none of them is negative where `Signed` is false), up to
// `SlotCount` of them (6 or 16), into to[0], ...: it writes all of
// to[0..SlotCount), and returns how many it took, with the last one's end
// in `lastEnd`. It stops before the first that does not fit an int.
template <std::size_t SlotCount, bool Signed>
[[DYNAMIC_ARRAYS_AVX2]] inline std::size_t takeTokens(const char* p,
                                                      std::uint64_t ends,
                                                      int* to,
                                                      std::uint64_t& lastEnd) {
  static_assert(SlotCount == 6 || SlotCount == 16);
  const auto inChunk = static_cast<std::size_t>(_mm_popcnt_u64(ends));
  const std::size_t count = std::min(inChunk, SlotCount);
  // No token ends at the last byte (its separator would be past the chunk),
  // so an end there marks the first slot past the tokens: its window holds
  // only what follows them within the chunk, digits of a token that goes on
  // in the next chunk at most, which fits an int where that token does.
  Slots slots{p, ends | std::uint64_t{1} << 63};
  constexpr std::size_t kGroups = SlotCount / 4;
  __m256i biased =
      takeGroups<Signed>(slots, to, std::make_index_sequence<kGroups>());
  if constexpr (SlotCount % 4 != 0) {
    biased = _mm256_or_si256(biased, takeTwo<Signed>(slots, to + 4 * kGroups));
  }
  const __m256i highHalves = _mm256_set1_epi64x(~std::int64_t{0xffff'ffff});
  if (!_mm256_testz_si256(biased, highHalves)) [[unlikely]] {
    return tokensInRange(p, ends, count, lastEnd);
  }
  // More tokens than slots leave the rest to the next chunk. Where that is
  // rare, a branch keeps the chain of slot ends off the path to the next
  // chunk's start.
  const std::uint64_t lastOfAll =
      63 - static_cast<std::uint64_t>(__builtin_clzll(ends));
  if constexpr (SlotCount < 16) {
    if (inChunk > SlotCount) [[unlikely]] {
      lastEnd = slots.previousEnd;
    } else {
      lastEnd = lastOfAll;
    }
  } else {
    lastEnd = inChunk > SlotCount ? slots.previousEnd : lastOfAll;
  }
  return count;
}

}  // namespace avx2_path

// How many ints must be wanted still for the path to take a chunk.
inline constexpr std::size_t kAvx2Room = avx2_path::kMostInAChunk;

[[DYNAMIC_ARRAYS_AVX2]] inline const char* parseManyOnAvx2Path(
    const char* p, int* to, std::size_t room, std::size_t& taken) {
  using namespace avx2_path;
  // The ints go through a small stage of their own, out of which only the
  // ones taken are copied to `to`: a group stores four, taken or not.
  alignas(32) int stage[3 * kMostInAChunk];
  std::size_t staged = 0;
  std::size_t copied = 0;
  for (;;) {
    if (room - copied - staged < kMostInAChunk) break;
    const ChunkMasks chunk = classify(p);
    // A token ends at a digit followed by a separator.
    std::uint64_t ends = chunk.digits & (chunk.separators >> 1);
    const std::uint64_t stop = stops(chunk);
    if (stop != 0) [[unlikely]] {
      ends = _bzhi_u64(ends, static_cast<unsigned>(_tzcnt_u64(stop)));
    }
    if (ends == 0) break;
    std::uint64_t lastEnd;
    std::size_t count;
    int* const into = stage + staged;
    const bool sparse = _mm_popcnt_u64(ends) <= 8;
    if (chunk.minuses != 0) {
      count = sparse ? takeTokens<6, true>(p, ends, into, lastEnd)
                     : takeTokens<16, true>(p, ends, into, lastEnd);
    } else {
      count = sparse ? takeTokens<6, false>(p, ends, into, lastEnd)
                     : takeTokens<16, false>(p, ends, into, lastEnd);
    }
    if (count == 0) break;
    staged += count;
    p += lastEnd + 1;
    if (staged >= 2 * kMostInAChunk) {
      std::copy_n(stage, 2 * kMostInAChunk, to + copied);
      copied += 2 * kMostInAChunk;
      staged -= 2 * kMostInAChunk;
      // All the stage may hold past those, taken or not.
      std::copy_n(stage + 2 * kMostInAChunk, kMostInAChunk, stage);
    }
    if (stop != 0) break;
  }
  std::copy_n(stage, staged, to + copied);
  taken += copied + staged;
  return p;
}

}  // namespace dynamic_arrays

#undef DYNAMIC_ARRAYS_AVX2

#else

namespace dynamic_arrays {

// The stand-in: the reader goes on one token at a time.
inline constexpr std::size_t kAvx2Room = 0;
inline bool avx2Runs() { return false; }
inline const char* parseManyOnAvx2Path(const char* p, int*, std::size_t,
                                       std::size_t&) {
  return p;
}

}  // namespace dynamic_arrays

#endif
