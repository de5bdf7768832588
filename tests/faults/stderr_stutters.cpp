// Loaded into the program with LD_PRELOAD: a writev(2) to standard error
// that is interrupted by a signal the first time (EINTR), would block the
// second time (EAGAIN, as on a full non-blocking pipe), takes only 5 bytes
// the third time, and writes as asked from then on. A message arrives whole
// only if its writer carries on after each of them. Every other descriptor
// is written as usual.
#include <dlfcn.h>
#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  using Writev = ssize_t (*)(int, const iovec*, int);
  static const auto next =
      reinterpret_cast<Writev>(::dlsym(RTLD_NEXT, "writev"));
  static int calls = 0;
  if (fd == STDERR_FILENO && count > 0) {
    switch (++calls) {
      case 1:
        errno = EINTR;
        return -1;
      case 2:
        errno = EAGAIN;
        return -1;
      case 3: {
        const iovec first{pieces[0].iov_base,
                          pieces[0].iov_len < 5 ? pieces[0].iov_len : 5};
        return next(fd, &first, 1);
      }
    }
  }
  return next(fd, pieces, count);
}
