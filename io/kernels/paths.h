// The paths, in order of preference, and the one chosen: the best path
// that this build has and this processor runs, chosen once, before main,
// and kept in a pointer that needs no C++ runtime library to be set up.
// The base path, the first in the list that every processor the build runs
// on runs, is the one the reader's operator>> inlines. Adding a path is its
// file (path.h says what it holds) and its line in kPaths; the tests, the
// fuzz targets and the benchmark take every path from here.
#pragma once

#include <array>
#include <cstddef>

#include "io/kernels/avx2.h"
#include "io/kernels/path.h"
#include "io/kernels/portable.h"
#include "io/kernels/sse2.h"

namespace dynamic_arrays {

// Best first; kLeftOut for a path the build leaves out. The portable path,
// last, is always there.
inline constexpr std::array kPaths{
    avx2::kPath,
    sse2::kPath,
    portable::kPath,
};

// The first path in the list that needs no check of the processor.
consteval const Path& basePathOf(const decltype(kPaths)& paths) {
  for (const Path* path : paths) {
    if (isBuilt(path) && path->runsEverywhere) return *path;
  }
  return portable::kKernels;
}
inline constexpr const Path& kBasePath = basePathOf(kPaths);

// The base path's parse of one common token, which the reader's operator>>
// inlines: see sse2.h's contract. The portable path's declines every token.
inline const char* parseCommonToken(const char* p, const char* end,
                                    int& value) {
  return kBasePath.parseCommonToken(p, end, value);
}

// The paths this build has that this processor runs, best first. The tests
// take each.
class RunnablePaths {
 public:
  RunnablePaths() {
    for (const Path* path : kPaths) {
      if (isBuilt(path) && (path->runsEverywhere || path->runs())) {
        paths_[count_++] = path;
      }
    }
  }
  const Path* const* begin() const { return paths_.data(); }
  const Path* const* end() const { return paths_.data() + count_; }
  const Path& best() const { return *paths_[0]; }

 private:
  std::array<const Path*, kPaths.size()> paths_{};
  std::size_t count_ = 0;
};

inline RunnablePaths runnablePaths() { return {}; }

namespace chosen_path {
// The base path until choosePath() runs, before main and before any thread.
inline constinit const Path* path = &kBasePath;
[[gnu::constructor]] inline void choosePath() {
  path = &runnablePaths().best();
}
}  // namespace chosen_path

// Whether the base path parses any common token: where not, the reader
// reads every token exactly, and no file in segments.
inline constexpr bool kParsesCommonTokens = kBasePath.parsesCommonTokens;

// The best path this processor runs.
inline const Path& chosenPath() { return *chosen_path::path; }

}  // namespace dynamic_arrays
