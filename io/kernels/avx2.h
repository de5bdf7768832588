// The AVX2 path, for processors with AVX2, BMI1 and BMI2: the tokens at
// hand found 64 bytes at a time, then converted four at a time, with the
// SSE2 path (sse2.h) for what it stops before; tokens counted 64 bytes a
// step, and ints summed four to a vector. Like the SSE2 path, it takes only
// common tokens and stops before any other, which the SSE2 path or the
// reader's exact reading then reads; the tests and the fuzzer hold it to both.
//
// WARNING: this code is performance-critical. Measure any change to it with
// `make bench`, against the build before the change.
//
// Contract of takeMany(p, to, room, taken), takeAtHand's first step:
// - Requires: the data from `p` on ends at a sentinel that is neither a
//   digit, a sign nor white space; the 16 bytes before `p` and the 64 from
//   the sentinel on are readable.
// - Reads, from `p` on, tokens that the SSE2 path would take each as it
//   stands and that end in white space or a sign: ones it can decide
//   without the byte after the block, and without what follows a sign.
// - Stores them in to[0], to[1], ... (at most `room` of them; none at all
//   while fewer than kManyAtATimeFrom are left), adds how many to `taken`,
//   and returns the end of the last one's digits, or `p` with none. No
//   entry past the ones taken is written.
// - It may stop before any token, at least before every one the SSE2 path
//   would not take as it stands: one out of range, of more than ten digits,
//   without digits, glued to a byte that is none of the above, or reaching
//   the end of the block. The bytes it stops at are the reader's to decide.
//
// Only the functions here are compiled for AVX2: the rest of the program
// stays plain x86-64 and runs everywhere, and the path is taken only where
// the processor runs it. Built for x86-64 with GCC or clang, but where the
// build leaves it out (DYNAMIC_ARRAYS_LEAVE_OUT_AVX2).
#pragma once

#include "io/kernels/path.h"
#include "io/kernels/sse2.h"

#if defined(DYNAMIC_ARRAYS_SSE2_CODE) &&         \
    (defined(__GNUC__) || defined(__clang__)) && \
    !defined(DYNAMIC_ARRAYS_LEAVE_OUT_AVX2)
#define DYNAMIC_ARRAYS_AVX2_PATH 1
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

#include "io/kernels/bytes.h"

// The processor features the path's functions are compiled for, and that
// the processor must have to run it: AVX2 for the vectors, BMI1 and BMI2
// for the masks, and popcnt.
#define DYNAMIC_ARRAYS_AVX2_FEATURES(first, then) \
  first("avx2") then("bmi") then("bmi2") then("popcnt")
#define DYNAMIC_ARRAYS_AVX2 DYNAMIC_ARRAYS_TARGET(DYNAMIC_ARRAYS_AVX2_FEATURES)

namespace dynamic_arrays::avx2 {

// Its loads: the SSE2 path's, and 64 bytes a chunk, up to a chunk that
// holds the sentinel.
static_assert(kLoadRoom.before >= 16 && kLoadRoom.fromSentinel >= 64);

// White space by its low four bits: a byte is white space exactly where the
// entry for its low four bits is the byte itself (bytes from 0x80 on look up
// 0). Twice, once for each 128-bit half of a vector.
alignas(32) inline constexpr unsigned char kWhiteSpaceByLowBits[32] = {
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0};

// White space among 32 bytes: all ones in each lane that holds it, by one
// lookup of the table and one compare.
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i whiteSpaceOf(__m256i bytes) {
  const __m256i table =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kWhiteSpaceByLowBits));
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes);
}

// The 64 bytes of a chunk, as bit masks with bit i for byte i.
struct ChunkMasks {
  std::uint64_t digits;
  std::uint64_t separators;  // white space, '+' and '-'
  std::uint64_t signs;       // '+' and '-'
  __m256i minuses;           // not 0 where the chunk has a '-'
};

[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t joined(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))}
             << 32;
}

[[DYNAMIC_ARRAYS_AVX2]] inline ChunkMasks classify(const char* p) {
  __m256i digits[2], separators[2], signs[2], minuses[2];
  for (std::size_t half = 0; half < 2; ++half) {
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * half));
    const __m256i biased = _mm256_sub_epi8(b, _mm256_set1_epi8(kDigitBias));
    digits[half] =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(kBiasedDigitsEnd), biased);
    minuses[half] = _mm256_cmpeq_epi8(b, _mm256_set1_epi8('-'));
    signs[half] = _mm256_or_si256(minuses[half],
                                  _mm256_cmpeq_epi8(b, _mm256_set1_epi8('+')));
    separators[half] = _mm256_or_si256(whiteSpaceOf(b), signs[half]);
  }
  return {joined(digits[0], digits[1]), joined(separators[0], separators[1]),
          joined(signs[0], signs[1]), _mm256_or_si256(minuses[0], minuses[1])};
}

// tzcnt, 64 for 0, without the zeroing instruction that GCC puts before it
// to break a dependency on its destination's old value: one instruction a
// token fewer, for a wait on that value where a processor's tzcnt has that
// dependency.
[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t trailingZeros(std::uint64_t x) {
  std::uint64_t count;
  asm("tzcnt %1, %0" : "=r"(count) : "r"(x) : "cc");
  return count;
}

// x shifted left by k, with the top k bits of `below` (the chunk before)
// shifted in: one shld, which GCC does not make of the shifts and the OR.
template <int k>
[[DYNAMIC_ARRAYS_AVX2]] inline std::uint64_t shiftedIn(std::uint64_t x,
                                                       std::uint64_t below) {
  asm("shldq %2, %1, %0" : "+r"(x) : "r"(below), "i"(k) : "cc");
  return x;
}

// The most tokens listed before they are converted: a list that stays in
// the first-level cache, long enough that its start and end cost little.
inline constexpr std::size_t kBatch = 256;

// The room a list of token ends needs past the most it is to hold: a
// chunk's tokens, which listing appends whole, and the copies of the last
// end that fill the last group of eight converted.
inline constexpr std::size_t kEndsPastTheLast = 64 + 8;

// The tokens listed, each as where it ends: the offset, from the list's
// start, of the byte just after its last digit, in 64 bits (or 32, in the
// longer lists of a segmented read). The entry before the first is the
// start, 0; there is room past kBatch.
inline constexpr std::size_t kListSize = 1 + kBatch + kEndsPastTheLast;

// Writes the offsets of the next k ends in `mask`, counted from `base`, at
// `to`, whether the mask holds that many or not, and takes them off it.
template <std::size_t k, typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline void appendSome(std::uint64_t& mask,
                                               std::uint64_t base,
                                               Offset*& to) {
#pragma GCC unroll 32
  for (std::size_t i = 0; i < k; ++i) {
    to[i] = static_cast<Offset>(base + trailingZeros(mask));
    mask = _blsr_u64(mask);
  }
  to += k;
}

// Appends the offsets of the ends in `mask`, counted from `base`, to the
// list's `count` ends: 6 without a branch, as many as a chunk of ten-digit
// numbers holds, then 12 more for a chunk of three-digit numbers, then 8 at a
// time.
template <typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline void append(std::uint64_t mask,
                                           std::uint64_t base, Offset* ends,
                                           std::size_t& count) {
  Offset* to = ends + count;
  const auto inMask = static_cast<std::size_t>(_mm_popcnt_u64(mask));
  count += inMask;
  appendSome<6>(mask, base, to);
  if (inMask > 6) [[unlikely]] {
    appendSome<12>(mask, base, to);
    while (mask != 0) appendSome<8>(mask, base, to);
  }
}

// Whether any bit of `v` is set.
[[DYNAMIC_ARRAYS_AVX2]] inline bool anySet(__m256i v) {
  return !_mm256_testz_si256(v, v);
}

// Lists the ends of the tokens from `p` on in list[0], list[1], ..., chunk
// by chunk, until at least `most` are listed or a chunk stops them. Each
// chunk starts where the one before ended, so no chunk waits on what the one
// before found.
//
// A token ends at a separator after a digit. What stops the list, at the
// first such byte: any byte but digits and separators (the sentinel too), a
// sign not followed by a digit, and the eleventh digit of a run; with
// `kSignAfterDigitStops`, also a sign right after a digit (12-5, 3+4),
// where one token of bytes that are not white space holds two ints. The
// tokens before it are listed. A chunk where no token ends stops the list
// before it: that keeps the bytes from one end to the next below 128.
template <bool kSignAfterDigitStops = false, typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline ListedTokens listTokens(const char* p,
                                                       std::size_t most,
                                                       Offset* list) {
  std::size_t count = 0;
  __m256i minuses = _mm256_setzero_si256();
  // Of the chunk before: its digits, their runs of two and of four, and a
  // sign in its last byte (bit 0).
  std::uint64_t lastDigits = 0, lastTwo = 0, lastFour = 0, lastSign = 0;
  for (std::uint64_t base = 0;; base += 64) {
    const ChunkMasks chunk = classify(p + base);
    minuses = _mm256_or_si256(minuses, chunk.minuses);
    const std::uint64_t d = chunk.digits;
    const std::uint64_t afterDigit = shiftedIn<1>(d, lastDigits);
    const std::uint64_t two = d & afterDigit;
    const std::uint64_t four = two & shiftedIn<2>(two, lastTwo);
    const std::uint64_t eight = four & shiftedIn<4>(four, lastFour);
    const std::uint64_t eleven = eight & shiftedIn<7>(four, lastFour);
    const std::uint64_t notDigits = ~d;
    // A sign in the last byte is decided with the next chunk's first: the
    // shift brings in a 0, not a non-digit.
    const std::uint64_t badSigns =
        (chunk.signs & (notDigits >> 1)) | (lastSign & notDigits);
    const std::uint64_t ends = chunk.separators & afterDigit;
    std::uint64_t stop = (notDigits & ~chunk.separators) | badSigns | eleven;
    if constexpr (kSignAfterDigitStops) stop |= chunk.signs & afterDigit;
    if (stop != 0) [[unlikely]] {
      // A sign that stops may still end the token before it.
      const auto upTo = static_cast<unsigned>(_tzcnt_u64(stop)) + 1;
      append(_bzhi_u64(ends, upTo), base, list, count);
      return {count, true, anySet(minuses), base + upTo - 1};
    }
    if (ends == 0) [[unlikely]] {
      return {count, true, anySet(minuses), base};
    }
    append(ends, base, list, count);
    if (count >= most) return {count, false, anySet(minuses), 0};
    lastDigits = d;
    lastTwo = two;
    lastFour = four;
    lastSign = chunk.signs >> 63;
  }
}

// Two tokens' bytes side by side: the 16 up to each one's last digit, with
// the entry of the table that keeps only those after the token before.
struct Pair {
  __m256i bytes;
  __m256i zeros;  // '0' for each byte kept, 0xff before
};

// The tokens that end at ends[0] and ends[1], after the one at ends[-1]; p
// is where the offsets count from.
template <typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline Pair pairAt(const char* p, const Offset* ends) {
  const unsigned char* const table = sse2::kDigitZeros.data();
  const char* const window0 = p + ends[0] - 16;
  const char* const window1 = p + ends[1] - 16;
  // The bytes from the end before on: fewer than 128.
  const unsigned char* const zeros0 = table + (ends[0] - ends[-1]);
  const unsigned char* const zeros1 = table + (ends[1] - ends[0]);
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
// its half's token: a '-' among the bytes kept, whose entries of the table
// have their top bit clear.
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i minusesOf(const Pair& pair) {
  const __m256i minus = _mm256_andnot_si256(
      pair.zeros, _mm256_cmpeq_epi8(pair.bytes, _mm256_set1_epi8('-')));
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
template <bool kSigned>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i valuesOf(__m256i packedQuads,
                                                __m256i negative) {
  const __m256i halves =
      _mm256_madd_epi16(packedQuads, _mm256_set1_epi32(0x12710));
  const __m256i magnitudes = _mm256_add_epi64(
      _mm256_mul_epi32(halves, _mm256_set1_epi64x(100'000'000)),
      _mm256_mul_epi32(_mm256_srli_epi64(halves, 32), _mm256_set1_epi64x(1)));
  if constexpr (!kSigned) return magnitudes;
  const __m256i ones = _mm256_cmpgt_epi64(negative, _mm256_setzero_si256());
  return _mm256_sub_epi64(_mm256_xor_si256(magnitudes, ones), ones);
}

// The values of the four tokens that end at ends[0..3], in 64-bit lanes:
// tokens 0 and 2 in the low 128 bits, 1 and 3 in the high. Where `kSigned`
// is false, none of them is negative.
template <bool kSigned, typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline __m256i valuesOfFour(const char* p,
                                                    const Offset* ends) {
  const Pair first = pairAt(p, ends);       // tokens 0 and 1
  const Pair second = pairAt(p, ends + 2);  // tokens 2 and 3
  __m256i negative = _mm256_setzero_si256();
  if constexpr (kSigned) {
    // The signs' quarters, in the order of the packed values.
    const __m256i a = minusesOf(first);
    const __m256i b = minusesOf(second);
    negative = _mm256_or_si256(_mm256_unpacklo_epi64(a, b),
                               _mm256_unpackhi_epi64(a, b));
  }
  return valuesOf<kSigned>(
      _mm256_packus_epi32(quadsOf(digitsOf(first)), quadsOf(digitsOf(second))),
      negative);
}

// Whether all of the lanes of `first` and `second` fit an int: plus 2^31,
// their high 32 bits are 0.
[[DYNAMIC_ARRAYS_AVX2]] inline bool allFit(__m256i first, __m256i second) {
  const __m256i bias = _mm256_set1_epi64x(std::int64_t{1} << 31);
  const __m256i biased = _mm256_or_si256(_mm256_add_epi64(first, bias),
                                         _mm256_add_epi64(second, bias));
  return _mm256_testz_si256(biased,
                            _mm256_set1_epi64x(~std::int64_t{0xffff'ffff}));
}

// The low 32 bits of each lane of four tokens' values, in token order.
[[DYNAMIC_ARRAYS_AVX2]] inline __m128i intsOf(__m256i values) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
      values, _mm256_setr_epi32(0, 4, 2, 6, 0, 0, 0, 0)));
}

// Rare: of the tokens that end at ends[0..count), how many come before the
// first that does not fit an int, stored in to[0], ... Each is at most ten
// digits, after a sign or not, as the SSE2 path's valueOfDigits needs.
template <typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] [[gnu::noinline]] inline std::size_t tokensInRange(
    const char* p, const Offset* ends, std::size_t count, int* to) {
  std::size_t fit = 0;
  for (; fit < count; ++fit) {
    const char* const digitsEnd = p + ends[fit];
    const char* first = digitsEnd - 1;
    while (static_cast<unsigned char>(first[-1] - '0') < 10) --first;
    const unsigned weightsOffset =
        first[-1] == '-' ? sse2::kNegativeWeightsOffset : 0;
    if (!sse2::valueOfDigits(digitsEnd, static_cast<int>(digitsEnd - first),
                             weightsOffset, to[fit])) {
      break;
    }
  }
  return fit;
}

// The sum of the four 64-bit lanes of `lanes`.
[[DYNAMIC_ARRAYS_AVX2]] inline std::int64_t sumOfLanes(__m256i lanes) {
  const __m128i pairs = _mm_add_epi64(_mm256_castsi256_si128(lanes),
                                      _mm256_extracti128_si256(lanes, 1));
  return _mm_cvtsi128_si64(
      _mm_add_epi64(pairs, _mm_unpackhi_epi64(pairs, pairs)));
}

// Converts the `count` tokens whose ends are listed in ends[0], ... (with
// the start in ends[-1]) into to[0], ..., eight at a time, and returns how
// many: all, or those before the first that does not fit an int. No entry
// past them is written. With `kSummed`, it adds their sum to *sum, from the
// values in 64 bits, with no pass over the ints stored.
template <bool kSigned, bool kSummed = false, typename Offset>
[[DYNAMIC_ARRAYS_AVX2]] inline std::size_t convertListed(
    const char* p, Offset* ends, std::size_t count, int* to,
    [[maybe_unused]] std::int64_t* sum = nullptr) {
  __m256i sums = _mm256_setzero_si256();
  std::size_t converted = count;
  for (std::size_t at = 0;; at += 8) {
    const std::size_t left = count - at;
    if (left < 8) {
      if (left == 0) break;
      // The lanes past the last token repeat its end: they keep no byte,
      // and come out 0.
      std::fill(ends + count, ends + at + 8, ends[count - 1]);
    }
    const __m256i first = valuesOfFour<kSigned>(p, ends + at);
    const __m256i second = valuesOfFour<kSigned>(p, ends + at + 4);
    if (!allFit(first, second)) [[unlikely]] {
      const std::size_t fit =
          tokensInRange(p, ends + at, std::min<std::size_t>(8, left), to + at);
      if constexpr (kSummed) {
        *sum += std::accumulate(to + at, to + at + fit, std::int64_t{0});
      }
      converted = at + fit;
      break;
    }
    if constexpr (kSummed) {
      sums = _mm256_add_epi64(sums, _mm256_add_epi64(first, second));
    }
    if (left >= 8) [[likely]] {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), intsOf(first));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at + 4), intsOf(second));
    } else {
      alignas(16) int last[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), intsOf(first));
      _mm_store_si128(reinterpret_cast<__m128i*>(last + 4), intsOf(second));
      std::copy_n(last, left, to + at);
      break;
    }
  }
  if constexpr (kSummed) *sum += sumOfLanes(sums);
  return converted;
}

// How many ints must be wanted still for the path to take any: fewer are
// not worth a list.
inline constexpr std::size_t kManyAtATimeFrom = 16;

// The many-at-a-time step of takeAtHand; see the contract at the top.
[[DYNAMIC_ARRAYS_AVX2]] inline const char* takeMany(const char* p, int* to,
                                                    std::size_t room,
                                                    std::size_t& taken) {
  // A digit at `p` may go on a token before it.
  if (static_cast<unsigned char>(*p - '0') < 10) return p;
  std::uint64_t offsets[kListSize];
  offsets[0] = 0;
  std::uint64_t* const ends = offsets + 1;
  std::size_t done = 0;
  while (room - done >= kManyAtATimeFrom) {
    const std::size_t most = std::min(room - done, kBatch);
    const ListedTokens listed = listTokens(p, most, ends);
    const std::size_t count = std::min(listed.count, most);
    if (count == 0) break;
    const std::size_t converted =
        listed.anyMinus ? convertListed<true>(p, ends, count, to + done)
                        : convertListed<false>(p, ends, count, to + done);
    done += converted;
    if (converted == 0) break;
    // The next list starts at the separator after the last token: not a
    // digit.
    p += ends[converted - 1];
    if (listed.stopped || converted < count) break;
  }
  taken += done;
  return p;
}

// Path::takeAtHand: many tokens a step, and the SSE2 path's one for
// what they stop before.
[[DYNAMIC_ARRAYS_AVX2]] inline AtHand takeAtHand(const char* next,
                                                 const char* end, int* to,
                                                 std::size_t count) {
  return takeInSteps<takeMany, sse2::parseCommonToken>(next, end, to, count);
}

// Path::listTokens: the first step of this path, with the ends in 32
// bits and a sign right after a digit stopping the list.
[[DYNAMIC_ARRAYS_AVX2]] inline ListedTokens listSegmentTokens(
    const char* p, std::size_t most, std::uint32_t* ends) {
  ends[-1] = 0;
  return listTokens<true>(p, most, ends);
}

// Path::convertListed: the second step, summed as it goes.
[[DYNAMIC_ARRAYS_AVX2]] inline std::size_t convertSegmentTokens(
    const char* p, std::uint32_t* ends, std::size_t count, bool anyMinus,
    int* to, std::int64_t& sum) {
  return anyMinus ? convertListed<true, true>(p, ends, count, to, &sum)
                  : convertListed<false, true>(p, ends, count, to, &sum);
}

// Bit i set where byte i of the 32 at `at` is white space.
[[DYNAMIC_ARRAYS_AVX2]] inline std::uint32_t whiteSpaceMaskOf(const char* at) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      whiteSpaceOf(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)))));
}

// Path::countTokens, 64 bytes a step.
[[DYNAMIC_ARRAYS_AVX2]] inline std::size_t countTokens(const char* p,
                                                       const char* end) {
  std::size_t count = 0;
  // Whether the byte before the step's first is white space.
  std::uint64_t whiteBefore = 1;
  for (; p < end; p += 64) {
    const std::uint64_t white =
        whiteSpaceMaskOf(p) | std::uint64_t{whiteSpaceMaskOf(p + 32)} << 32;
    std::uint64_t other = ~white;
    if (const std::ptrdiff_t left = end - p; left < 64) {
      other &= (std::uint64_t{1} << left) - 1;
    }
    // A run starts at a byte that is not white space after one that is.
    count += static_cast<std::size_t>(
        std::popcount(other & (white << 1 | whiteBefore)));
    whiteBefore = white >> 63;
  }
  return count;
}

// A loop the compiler vectorizes, with AVX2's widening of four ints to 64
// bits in one instruction, where SSE2 takes several.
[[DYNAMIC_ARRAYS_AVX2]] inline std::int64_t sumOfInts(const int* from,
                                                      const int* to) {
  return std::accumulate(from, to, std::int64_t{0});
}

// Called before main: the runtime's record of the processor is made first.
inline bool runs() {
  return DYNAMIC_ARRAYS_PROCESSOR_HAS(DYNAMIC_ARRAYS_AVX2_FEATURES);
}

inline constexpr Path kKernels{
    .name = "AVX2",
    .summary =
        "64 bytes a step, the SSE2 path for what it stops before, and the "
        "exact reading for the rest",
    .runsEverywhere = false,
    .runs = runs,
    .parseCommonToken = sse2::parseCommonToken,
    .parsesCommonTokens = true,
    .takeAtHand = takeAtHand,
    .countTokens = countTokens,
    .sumOfInts = sumOfInts,
    .listTokens = listSegmentTokens,
    .convertListed = convertSegmentTokens,
    .listRoomPastTheLast = kEndsPastTheLast,
    .manyAtATimeFrom = kManyAtATimeFrom};

inline constexpr const Path* kPath = &kKernels;

}  // namespace dynamic_arrays::avx2

#undef DYNAMIC_ARRAYS_AVX2
#else
namespace dynamic_arrays::avx2 {
inline constexpr const Path* kPath = &kLeftOut;
}
#endif
