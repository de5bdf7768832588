// Loaded into the program with LD_PRELOAD: a poll(2) that answers the
// program's zero-timeout look at standard input with what
// DYNAMIC_ARRAYS_POLL_REPORTS names, whatever is there:
// - "error" (or unset): POLLERR alone, as some devices do while a read of
//   them would still wait;
// - "input": POLLIN, as a spurious readiness report does (select(2), BUGS),
//   so that a read of a non-blocking descriptor then fails with EAGAIN.
// Every other call goes to the C library's poll.
#include <dlfcn.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// The C library declares poll's array write-only, which it is not; GCC then
// warns of reading it. Clang has no such warning, and would warn of the
// unknown name instead.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  if (count == 1 && fds[0].fd == STDIN_FILENO && timeout == 0) {
    static const short reported = [] {
      const char* what = ::getenv("DYNAMIC_ARRAYS_POLL_REPORTS");
      const bool input = what != nullptr && ::strcmp(what, "input") == 0;
      return static_cast<short>(input ? POLLIN : POLLERR);
    }();
    fds[0].revents = reported;
    return 1;
  }
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  return next(fds, count, timeout);
}
