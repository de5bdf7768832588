// Loaded into the program with LD_PRELOAD: a write(2) to standard error
// that is interrupted by a signal the first time (EINTR), would block the
// second time (EAGAIN, as on a full non-blocking pipe), takes only 5 bytes
// the third time, and writes as asked from then on. A message arrives whole
// only if its writer carries on after each of them. Every other descriptor
// is written as usual.
#include <dlfcn.h>
#include <errno.h>
#include <unistd.h>

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  static int calls = 0;
  if (fd == STDERR_FILENO) {
    switch (++calls) {
      case 1:
        errno = EINTR;
        return -1;
      case 2:
        errno = EAGAIN;
        return -1;
      case 3:
        return next(fd, buffer, size < 5 ? size : 5);
    }
  }
  return next(fd, buffer, size);
}
