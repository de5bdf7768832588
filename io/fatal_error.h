// The program's one voice for a failure it cannot go on from: a line on
// standard error, then exit status 1.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "io/wait_until_ready.h"

namespace dynamic_arrays {

// Puts "dynamic-arrays: " and `parts` on standard error as one line, whole:
// an interrupted write is made again, a short one continued, and a
// non-blocking standard error waited for. It allocates nothing, so it works
// when memory has run out.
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
  for (const char* rest = line; size > 0;) {
    const ssize_t n = ::write(STDERR_FILENO, rest, size);
    if (n > 0) {
      rest += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0) {
      return;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitUntilReady(STDERR_FILENO, POLLOUT)) return;
    } else if (errno != EINTR) {
      return;
    }
  }
}

// Reports the failure and exits with status 1. std::exit still runs the
// destructors of static objects, so the reader gives back its unread input
// on this way out too.
[[noreturn]] inline void fatal(std::initializer_list<std::string_view> parts) {
  reportFailure(parts);
  std::exit(EXIT_FAILURE);
}

}  // namespace dynamic_arrays
