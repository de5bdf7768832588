// Waiting on a descriptor that whoever started the program left in
// non-blocking mode: its reads and writes fail with EAGAIN instead of
// waiting, and the reader and the writer then wait here, without spinning.
#pragma once

#include <poll.h>

#include <cerrno>

namespace dynamic_arrays {

// Blocks until `fd` is ready for `events` (POLLIN or POLLOUT), or reports an
// error or hang-up, which the retried call then meets for itself. False if
// poll(2) itself fails (other than by EINTR), with errno saying why: then
// nothing can wait for the descriptor, and retrying at once would spin, so
// the read or write that waited has failed with that error.
[[nodiscard]] inline bool waitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace dynamic_arrays
