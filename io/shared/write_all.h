// Writing all of some bytes to a descriptor, however many calls it takes:
// an interrupted write is made again, a short one continued, and a
// non-blocking descriptor that is full waited for. The writer's flushes and
// the failure voice's message both go out this way; so do the pages a
// writer hands to a pipe (hand_to_pipe.h), by another call in the same loop.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <concepts>
#include <cstddef>

#include "io/shared/wait_until_ready.h"

namespace dynamic_arrays {

// A call that writes the start of some pieces to a descriptor, as writev(2)
// does: it returns how many bytes it took, or -1 with errno set.
template <typename Call>
concept WritesPieces = std::invocable<Call&, int, const iovec*, int>;

// Writes all of `pieces` to `fd` with `write`, advancing `pieces` and
// `count` past what each call took. Returns 0 once all is written, or the
// error that stopped it, with `pieces` and `count` left at what is still
// to go: a write that failed (other than by EINTR or EAGAIN), or a wait for
// room that could not be made.
template <WritesPieces Call>
[[nodiscard]] int writeAllBy(Call write, int fd, iovec*& pieces, int& count) {
  while (count > 0) {
    ssize_t n = write(fd, pieces, count);
    if (n >= 0) {
      for (; count > 0 && static_cast<std::size_t>(n) >= pieces->iov_len;
           ++pieces, --count) {
        n -= static_cast<ssize_t>(pieces->iov_len);
      }
      if (count > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + n;
        pieces->iov_len -= static_cast<std::size_t>(n);
      }
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitUntilReady(fd, POLLOUT)) return errno;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Writes all of `pieces` to `fd` with writev(2), as writeAllBy does.
[[nodiscard]] inline int writeAll(int fd, iovec* pieces, int count) {
  return writeAllBy(::writev, fd, pieces, count);
}

}  // namespace dynamic_arrays
