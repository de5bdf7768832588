// Loaded into the program with LD_PRELOAD: a calloc(3) that always fails
// with ENOMEM, as when memory has run out, whatever the size asked for, 0
// included.
#include <errno.h>
#include <stddef.h>

extern "C" void* calloc(size_t, size_t) {
  errno = ENOMEM;
  return nullptr;
}
