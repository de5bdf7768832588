// The portable path, for processors without the vector paths and for the
// build that reads byte by byte alone (DYNAMIC_ARRAYS_SCALAR_READER): no
// common token is parsed apart, so that every token goes to the reader's
// exact path; tokens are counted and ints summed in plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <numeric>

#include "io/kernels/bytes.h"
#include "io/kernels/kernels.h"

namespace dynamic_arrays::portable {

// Whether the path parses common tokens apart: the reader then reads every
// token on its exact path.
inline constexpr bool kParsesCommonTokens = false;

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

inline constexpr Kernels kKernels{.name = "portable",
                                  .takeAtHand = takeAtHand,
                                  .countTokens = countTokens,
                                  .sumOfInts = sumOfInts,
                                  .listTokens = nullptr,
                                  .convertListed = nullptr,
                                  .listRoomPastTheLast = 0,
                                  .manyAtATimeFrom = 0};

}  // namespace dynamic_arrays::portable
