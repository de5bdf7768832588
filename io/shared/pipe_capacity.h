// A pipe's capacity raised, where the system allows it (F_SETPIPE_SZ is
// Linux's own): the reader raises the pipe it reads, and the writer the one
// it hands pages to, so that the process at the other end runs further
// ahead between their calls. A pipe that cannot be raised only makes the
// calls shorter.
#pragma once

#include <fcntl.h>

#include <cstddef>

namespace dynamic_arrays {

// Raises the capacity of the pipe `fd` to `bytes`, unless it holds as much.
inline void raisePipeCapacity([[maybe_unused]] int fd,
                              [[maybe_unused]] std::size_t bytes) {
#ifdef F_SETPIPE_SZ
  if (::fcntl(fd, F_GETPIPE_SZ) < static_cast<int>(bytes)) {
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  }
#endif
}

}  // namespace dynamic_arrays
