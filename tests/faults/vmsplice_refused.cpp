// Loaded into the program with LD_PRELOAD: a vmsplice(2) that fails with
// ENOSYS, as on a system without it, or under a filter that forbids it. The
// program then writes what it would have handed to the pipe.
#include <errno.h>
#include <sys/types.h>
#include <sys/uio.h>

extern "C" ssize_t vmsplice(int, const iovec*, unsigned long, unsigned int) {
  errno = ENOSYS;
  return -1;
}
