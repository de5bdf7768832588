// Which path this build has, and which of them this processor runs: the
// one place that asks the compiler's target and the processor. The base
// path is the one every processor the build runs on has: SSE2 on x86-64,
// the portable one elsewhere and in the build that reads byte by byte
// alone (DYNAMIC_ARRAYS_SCALAR_READER). The AVX2 path is built for x86-64
// with GCC or clang, but for DYNAMIC_ARRAYS_NO_AVX2_READER, and taken where
// the processor runs it. The choice is made once, before main, and kept in
// a pointer that needs no C++ runtime library to be set up.
#pragma once

#include <cstddef>

#include "io/kernels/kernels.h"
#include "io/kernels/portable.h"

#if defined(__SSE2__) && defined(__x86_64__) && \
    !defined(DYNAMIC_ARRAYS_SCALAR_READER)
#include "io/kernels/sse2.h"
#define DYNAMIC_ARRAYS_HAS_SSE2_PATH 1
#if !defined(DYNAMIC_ARRAYS_NO_AVX2_READER) && \
    (defined(__GNUC__) || defined(__clang__))
#include "io/kernels/avx2.h"
#define DYNAMIC_ARRAYS_HAS_AVX2_PATH 1
#endif
namespace dynamic_arrays {
namespace base_path = sse2;
}
#else
namespace dynamic_arrays {
namespace base_path = portable;
}
#endif

namespace dynamic_arrays {

// The base path's parse of one common token, which the reader's operator>>
// inlines: see sse2.h's contract. The portable path's declines every token.
using base_path::parseCommonToken;
// Whether it parses any: where not, the reader reads every token on its
// exact path, and reads no file in segments.
inline constexpr bool kParsesCommonTokens = base_path::kParsesCommonTokens;

// Whether this processor runs the AVX2 path, where it is built. Called
// before main: the runtime's record of the processor is made first.
inline bool avx2Runs() {
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

// The paths this processor runs, the best last: the base path, then the
// AVX2 path, where it is built and runs. The tests take each.
struct RunnablePaths {
  const Kernels* paths[2];
  std::size_t count;

  const Kernels* const* begin() const { return paths; }
  const Kernels* const* end() const { return paths + count; }
  const Kernels& best() const { return *paths[count - 1]; }
};

inline RunnablePaths runnablePaths() {
  RunnablePaths runnable{{&base_path::kKernels, nullptr}, 1};
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (avx2Runs()) runnable.paths[runnable.count++] = &avx2::kKernels;
#endif
  return runnable;
}

namespace chosen_path {
// Constant until chooseKernels() runs, before main and before any thread.
inline constinit const Kernels* kernels = &base_path::kKernels;
[[gnu::constructor]] inline void chooseKernels() {
  kernels = &runnablePaths().best();
}
}  // namespace chosen_path

// The kernels of the best path this processor runs.
inline const Kernels& chosenKernels() { return *chosen_path::kernels; }

}  // namespace dynamic_arrays
