// Loaded into the program with LD_PRELOAD: a read(2) of standard input that
// gives the first DYNAMIC_ARRAYS_READ_FAILS_AFTER bytes of it (0 if that is
// not set) as the C library's read would, and then fails with EIO, as a
// device whose storage has gone does. Input that ends before then ends as
// usual. Every other descriptor is read as usual.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto next = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  if (fd != STDIN_FILENO) return next(fd, buffer, size);
  static unsigned long long left = [] {
    const char* bytes = ::getenv("DYNAMIC_ARRAYS_READ_FAILS_AFTER");
    return bytes != nullptr ? ::strtoull(bytes, nullptr, 10) : 0;
  }();
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  if (size > left) size = static_cast<size_t>(left);
  const ssize_t n = next(fd, buffer, size);
  if (n > 0) left -= static_cast<unsigned long long>(n);
  return n;
}
