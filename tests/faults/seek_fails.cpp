// Loaded into the program with LD_PRELOAD: an lseek(2) that fails on
// standard input with EIO, as it might on a file whose storage has gone, so
// that the program cannot give back what it read ahead.
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" off_t lseek(int, off_t, int) {
  errno = EIO;
  return -1;
}

// The call that a program built with 64-bit file offsets makes instead.
#ifdef __GLIBC__
extern "C" off64_t lseek64(int, off64_t, int) {
  errno = EIO;
  return -1;
}
#endif
