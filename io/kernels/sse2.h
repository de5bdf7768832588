// The SSE2 path, which every x86-64 processor has: the common token, an
// optional sign and 1 to 10 digits whose value fits an int, parsed sixteen
// bytes at a time, one token a step; and tokens counted sixteen bytes a
// step. It takes only tokens it can decide alone, and declines every other;
// the reader's exact reading decides those, and the tests and the fuzzer hold
// this path to the exact one. Only x86-64 builds it, where every processor
// runs it: the halves of a value come out of one 64-bit move. A build that
// leaves it out (DYNAMIC_ARRAYS_LEAVE_OUT_SSE2) still has its code, which
// the AVX2 path uses, but not the path.
//
// WARNING: this code is performance-critical. Measure any change to it with
// `make bench` (the program's time from a file and from a pipe, and its
// instructions per number), against the build before the change.
//
// Contract of parseCommonToken(p, end, value):
// - Requires: the 16 bytes before `p` and the 16 from `p` on are readable,
//   and `*end` is a sentinel that is not a digit, so that no scan passes the
//   end of the data.
// - For a common token starting at `p`: an optional '+' or '-', then 1 to 10
//   digits whose value fits an int, then a byte that is not a digit, before
//   `end`. It stores the value and returns the end of the digits.
// - For any other token it returns nullptr and stores nothing. It never
//   decides a token without digits, one of more than ten digits or out of
//   range, or one that reaches `end` and so may go on in the next block.
#pragma once

#include "io/kernels/path.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define DYNAMIC_ARRAYS_SSE2_CODE 1
#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "io/kernels/bytes.h"
#include "io/kernels/portable.h"

namespace dynamic_arrays::sse2 {

// Its loads: 16 bytes back from a token's end, 16 on from its start.
static_assert(kLoadRoom.before >= 16 && kLoadRoom.fromSentinel >= 16);

// Sixteen bytes 0xff, then 128 '0': the 16 bytes at kDigitZeros + n are '0'
// in the last n bytes of a vector (all of them from n = 16 on) and 0xff
// before them. This path looks up n up to 10; the AVX2 path, which keeps
// the bytes from one token's end to the next, up to 127.
inline constexpr auto kDigitZeros = [] {
  std::array<unsigned char, 16 + 128> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = i < 16 ? 0xff : '0';
  }
  return table;
}();

// The weights of the last fold, for a number without and with '-', one after
// the other.
alignas(16) inline constexpr std::int16_t kHalfWeights[2 * 8] = {
    10000,  1,  10000,  1,  10000,  1,  10000,  1,
    -10000, -1, -10000, -1, -10000, -1, -10000, -1};

// What the first byte of a token says of its sign, in one load instead of
// two compares: kSignLength for '+' and '-', and for '-' also
// kNegativeWeightsOffset, the offset in bytes of the weights for '-'.
enum : std::uint8_t { kSignLength = 1, kNegativeWeightsOffset = 16 };
inline constexpr auto kSignOfFirstByte = [] {
  std::array<std::uint8_t, 256> table{};
  table['+'] = kSignLength;
  table['-'] = kSignLength | kNegativeWeightsOffset;
  return table;
}();

// The value of the `digitCount` digits, 1 to 10, that end just before
// `digitsEnd`, negated where `weightsOffset` is kNegativeWeightsOffset;
// false, storing nothing, where it does not fit an int. Requires the 16
// bytes before `digitsEnd` to be readable.
//
// A load ends at the last digit. One saturating subtraction turns the digits
// into their values and every byte before the number into 0, so leading
// zeros and no digits look alike. Then one multiply turns digit pairs into
// 0..99, SSE2's multiply-add folds those into 0..9999 and those into two
// halves of eight digits each, and one scalar multiply joins the halves.
inline bool valueOfDigits(const char* digitsEnd, int digitCount,
                          unsigned weightsOffset, int& value) {
  const __m128i window =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(digitsEnd - 16));
  const __m128i zeros = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(kDigitZeros.data() + digitCount));
  const __m128i digits = _mm_subs_epu8(window, zeros);
  // Each 16-bit lane holds two digits, d0 + 256 * d1 with d0 first. Times
  // 10 * 256 + 1, modulo 2^16, that is d0 + 256 * (10 * d0 + d1): the high
  // byte is the pair's value.
  __m128i times2561 = _mm_set1_epi16(2561);
  // Hidden from the optimizer, which would make the multiply a chain of four
  // shifts and adds, one step longer on the path the value waits for.
  asm("" : "+x"(times2561));
  const __m128i pairs = _mm_srli_epi16(_mm_mullo_epi16(digits, times2561), 8);
  const __m128i quads =
      _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
  // The last fold takes the sign: its weights are negated for '-', so that
  // the halves, and the value joined from them, come out signed.
  const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(
      reinterpret_cast<const char*>(kHalfWeights) + weightsOffset));
  const __m128i halves = _mm_madd_epi16(_mm_packs_epi32(quads, quads), weights);
  // Both halves lie strictly between -10^8 and 10^8, and come out of one
  // 64-bit move: the first in the low half.
  const auto both = _mm_cvtsi128_si64(halves);
  const std::int64_t number =
      std::int64_t{static_cast<std::int32_t>(both)} * 100'000'000 +
      (both >> 32);
  if (number != static_cast<int>(number)) return false;
  value = static_cast<int>(number);
  return true;
}

// std::from_chars is not used: it needs the whole number in one buffer, and
// it walks the digits one at a time, a loop whose end the branch predictor
// misses as the lengths of numbers vary, where here one compare finds the
// length. The sign table, the saturating subtraction and the signed last
// fold each take fewer instructions than two compares of the sign, a
// subtraction and a mask, and a negation at the end.
inline const char* parseCommonToken(const char* p, const char* end,
                                    int& value) {
  // One load finds where the digits end, with a sign before them counted as
  // a digit, by the digit bias and one signed compare. The sign is taken
  // without a branch, as signs come in no pattern a predictor could learn, and
  // from a load of its own, so that the end of the token waits for one load
  // only: where the next token starts depends on it.
  const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i biased = _mm_sub_epi8(ahead, _mm_set1_epi8(kDigitBias));
  const auto digitMask = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmplt_epi8(biased, _mm_set1_epi8(kBiasedDigitsEnd))));
  const unsigned sign = kSignOfFirstByte[static_cast<unsigned char>(*p)];
  const unsigned signLength = sign & kSignLength;
  // Counted in 64 bits, so that the count is the offset to the next token as
  // it stands.
  const auto tokenLength = static_cast<std::size_t>(
      std::countr_one(std::uint64_t{digitMask | signLength}));
  const int digitCount = static_cast<int>(tokenLength - signLength);
  // Unsigned, so that no digits (a count of 0) also counts as too many.
  if (static_cast<unsigned>(digitCount - 1) >= 10 || p + tokenLength == end) {
    return nullptr;
  }
  if (!valueOfDigits(p + tokenLength, digitCount, sign & kNegativeWeightsOffset,
                     value)) {
    return nullptr;
  }
  return p + tokenLength;
}

// White space among sixteen bytes: all ones in each lane that holds a
// blank, or a control character from \t to \r, found by range.
inline __m128i whiteSpaceOf(__m128i bytes) {
  const __m128i control = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
  return _mm_or_si128(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
      _mm_cmpeq_epi8(_mm_min_epu8(control, _mm_set1_epi8('\r' - '\t')),
                     control));
}

// Path::countTokens, sixteen bytes a step.
inline std::size_t countTokens(const char* p, const char* end) {
  // A run starts at a byte that is not white space after one that is. The
  // byte before `p` may be either, and counts as white space.
  if (p == end) return 0;
  // The steps count a start at `p` by the byte before it as it is.
  std::size_t count = !isWhiteSpace(p[-1]) && !isWhiteSpace(*p);
  // Each byte's starts are counted in its lane, a byte wide, and the lanes
  // added up before they can wrap: no popcount, which plain x86-64 lacks.
  const auto white = [](const char* at) {
    return whiteSpaceOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  };
  const __m128i lanes =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i total = _mm_setzero_si128();
  while (p < end) {
    __m128i counts = _mm_setzero_si128();
    for (int step = 0; step < 255 && p < end; ++step, p += 16) {
      // All ones where a run starts.
      __m128i starts = _mm_andnot_si128(white(p), white(p - 1));
      const std::ptrdiff_t left = end - p;
      if (left < 16) {
        starts = _mm_and_si128(
            starts,
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left)), lanes));
      }
      counts = _mm_sub_epi8(counts, starts);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
  }
  return count + static_cast<std::size_t>(_mm_cvtsi128_si64(total)) +
         static_cast<std::size_t>(
             _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
}

inline AtHand takeAtHand(const char* next, const char* end, int* to,
                         std::size_t count) {
  return takeInSteps<noneAtATime, parseCommonToken>(next, end, to, count);
}

inline constexpr Path kKernels{
    .name = "SSE2",
    .summary = "one token a step, and the exact reading for the rest",
    .runsEverywhere = true,
    .parseCommonToken = parseCommonToken,
    .parsesCommonTokens = true,
    .takeAtHand = takeAtHand,
    .countTokens = countTokens,
    // Vectorized with SSE2 as it is.
    .sumOfInts = portable::sumOfInts};

}  // namespace dynamic_arrays::sse2
#endif

namespace dynamic_arrays::sse2 {
#if defined(DYNAMIC_ARRAYS_SSE2_CODE) && !defined(DYNAMIC_ARRAYS_LEAVE_OUT_SSE2)
inline constexpr const Path* kPath = &kKernels;
#else
inline constexpr const Path* kPath = &kLeftOut;
#endif
}  // namespace dynamic_arrays::sse2
