// Bytes that never change, handed to a pipe by their pages. vmsplice(2)
// puts references to the pages in the pipe, where write(2) would copy every
// byte into it; the pipe's reader then reads them from the pages themselves.
// So what the pipe shows is what the pages hold when it is read: only bytes
// that are never written again may go this way. A pipe whose reader has gone
// fails the call with EPIPE and raises SIGPIPE, as it fails a write.
//
// Linux's own: elsewhere, as wherever the call is refused, the caller writes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

#include "io/shared/pipe_capacity.h"
#include "io/shared/write_all.h"

namespace dynamic_arrays {

// The page size that bytes to be handed over are aligned to, so that each of
// their pages goes whole into one of the pipe's slots: the least there is.
inline constexpr std::size_t kHandedPageSize = 4096;

// The capacity the program's writer raises a pipe to where it hands pages
// to it: a flush of copies, 15 blocks of 64 KiB, goes in one call, and the
// pipe's reader reads on while the next flush is made.
inline constexpr std::size_t kHandedPipeCapacity = std::size_t{1} << 20;

// Readies `fd` for pages handed to it, where they can be: where it is a
// pipe, on a system with vmsplice(2), raises it to `capacity` bytes (unless
// that is 0 or it holds as much) and returns true; elsewhere does nothing
// and returns false.
inline bool prepareToHandPagesTo([[maybe_unused]] int fd,
                                 [[maybe_unused]] std::size_t capacity) {
#ifdef SPLICE_F_NONBLOCK
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return false;
  if (capacity != 0) raisePipeCapacity(fd, capacity);
  return true;
#else
  return false;
#endif
}

// Hands all of `pieces` to the pipe `fd`, advancing `pieces` and `count`
// past what went; waits for room as writeAllBy does, also when the pipe is
// in blocking mode, so that a wait is a poll(2) in every mode. Returns 0 once
// all is in the pipe, or the error that stopped it, with `pieces` and
// `count` at what is still to go.
[[nodiscard]] inline int handAllToPipe([[maybe_unused]] int fd,
                                       [[maybe_unused]] iovec*& pieces,
                                       [[maybe_unused]] int& count) {
#ifdef SPLICE_F_NONBLOCK
  return writeAllBy(
      [](int to, const iovec* from, int many) {
        return ::vmsplice(to, from, static_cast<unsigned long>(many),
                          SPLICE_F_NONBLOCK);
      },
      fd, pieces, count);
#else
  return ENOSYS;
#endif
}

}  // namespace dynamic_arrays
