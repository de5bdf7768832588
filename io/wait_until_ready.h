// Waiting on a descriptor that whoever started the program left in
// non-blocking mode: its reads and writes fail with EAGAIN instead of
// waiting, and the reader and the writer then wait here, without spinning.
#pragma once

#include <poll.h>

namespace dynamic_arrays {

// Blocks until `fd` is ready for `events` (POLLIN or POLLOUT), or reports an
// error or hang-up, which the retried call then meets for itself.
inline void waitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  ::poll(&entry, 1, -1);
}

}  // namespace dynamic_arrays
