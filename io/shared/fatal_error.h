// The program's one voice for a failure it cannot go on from: a line on
// standard error, then exit status 1.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "io/shared/write_all.h"

namespace dynamic_arrays {

// Puts "dynamic-arrays: " and `parts` on standard error as one line, whole,
// as writeAll writes it. It allocates nothing, so it works when memory has
// run out.
inline void reportFailure(std::initializer_list<std::string_view> parts) {
  char line[512];
  std::size_t size = 0;
  auto add = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof line - 1 - size);
    std::memcpy(line + size, text.data(), n);
    size += n;
  };
  add("dynamic-arrays: ");
  for (std::string_view part : parts) add(part);
  line[size++] = '\n';
  // Nothing is left to report to if standard error fails for good.
  iovec piece{line, size};
  [[maybe_unused]] const int error = writeAll(STDERR_FILENO, &piece, 1);
}

// Reports the failure and exits with status 1. std::exit still runs the
// destructors of static objects, so the reader gives back its unread input
// on this way out too.
[[noreturn]] inline void fatal(std::initializer_list<std::string_view> parts) {
  reportFailure(parts);
  std::exit(EXIT_FAILURE);
}

}  // namespace dynamic_arrays
