// Loaded into the program with LD_PRELOAD: a poll(2) that would wait (a
// negative timeout) fails with ENOMEM, as the kernel's does when it cannot
// make its table, so that nothing can wait for a descriptor. A poll that
// only looks (a timeout of 0) works as usual.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  if (timeout < 0) {
    errno = ENOMEM;
    return -1;
  }
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  return next(fds, count, timeout);
}
