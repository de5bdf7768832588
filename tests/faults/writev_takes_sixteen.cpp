// Loaded into the program with LD_PRELOAD: a writev(2) that takes at most 16
// pieces in one call, the least IOV_MAX that POSIX allows, and fails with
// EINVAL above that, as a system with that limit does. Linux takes 1024.
#include <dlfcn.h>
#include <errno.h>
#include <sys/uio.h>

extern "C" ssize_t writev(int fd, const iovec* pieces, int count) {
  using Writev = ssize_t (*)(int, const iovec*, int);
  static const auto next =
      reinterpret_cast<Writev>(::dlsym(RTLD_NEXT, "writev"));
  if (count > 16) {
    errno = EINVAL;
    return -1;
  }
  return next(fd, pieces, count);
}
