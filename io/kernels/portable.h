// The portable path, which every processor runs, and the only one of a
// build that leaves the vector paths out (SCALAR=1): no common token is
// parsed apart, so that every token goes to the reader's exact reading;
// tokens are counted and ints summed in plain C++. It loads nothing past
// the sentinel, nor before the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

#include "io/kernels/bytes.h"
#include "io/kernels/path.h"

namespace dynamic_arrays::portable {

// Declines every token.
inline const char* parseCommonToken(const char*, const char*, int&) {
  return nullptr;
}

inline std::size_t countTokens(const char* p, const char* end) {
  if (p == end) return 0;
  std::size_t count = !isWhiteSpace(*p);
  for (++p; p < end; ++p) count += isWhiteSpace(p[-1]) && !isWhiteSpace(*p);
  return count;
}

inline std::int64_t sumOfInts(const int* from, const int* to) {
  return std::accumulate(from, to, std::int64_t{0});
}

inline AtHand takeAtHand(const char* next, const char*, int*, std::size_t) {
  return {next, 0};
}

inline constexpr Path kKernels{
    .name = "portable",
    .summary = "no token parsed apart: the exact reading alone",
    .runsEverywhere = true,
    .parseCommonToken = parseCommonToken,
    .parsesCommonTokens = false,
    .takeAtHand = takeAtHand,
    .countTokens = countTokens,
    .sumOfInts = sumOfInts};

// Built everywhere.
inline constexpr const Path* kPath = &kKernels;

}  // namespace dynamic_arrays::portable
