// Loaded into the program with LD_PRELOAD: standard input whose byte
// DYNAMIC_ARRAYS_READ_FAILS_AFTER (0 if that is not set) cannot be read, as
// on a device whose storage has gone bad there. A read that starts at that
// byte fails with EIO, one that would reach it stops short before it, and
// one past it reads as usual. Where the byte lies is counted in the file
// from its start, for a read(2) at the file's offset and a pread(2) alike;
// in a pipe, which has no offset, in the bytes read so far, so that every
// read fails once it is reached. Input that ends before then ends as usual.
// Every other descriptor is read as usual.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include "checked_read.h"

namespace {

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

unsigned long long unreadable() {
  static const unsigned long long at = [] {
    const char* bytes = ::getenv("DYNAMIC_ARRAYS_READ_FAILS_AFTER");
    return bytes != nullptr ? ::strtoull(bytes, nullptr, 10) : 0;
  }();
  return at;
}

// How much of `size` bytes from `offset` on can be read: 0 where none can,
// and then errno is EIO.
size_t readable(unsigned long long offset, size_t size) {
  const unsigned long long at = unreadable();
  if (offset == at) {
    errno = EIO;
    return 0;
  }
  return offset < at && at - offset < size ? static_cast<size_t>(at - offset)
                                           : size;
}

// A pread(2) by `readAt`, of as much as can be read.
template <typename ReadAt, typename Offset>
ssize_t readAtUnlessUnreadable(ReadAt readAt, int fd, void* buffer, size_t size,
                               Offset offset) {
  if (fd == STDIN_FILENO && size != 0 && offset >= 0) {
    size = readable(static_cast<unsigned long long>(offset), size);
    if (size == 0) return -1;
  }
  return readAt(fd, buffer, size, offset);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto read = next<Read>("read");
  if (fd != STDIN_FILENO || size == 0) return read(fd, buffer, size);
  static unsigned long long readFromAPipe = 0;
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  const auto from =
      offset >= 0 ? static_cast<unsigned long long>(offset) : readFromAPipe;
  size = readable(from, size);
  if (size == 0) return -1;
  const ssize_t n = read(fd, buffer, size);
  if (n > 0 && offset < 0) readFromAPipe += static_cast<unsigned long long>(n);
  return n;
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  using ReadAt = ssize_t (*)(int, void*, size_t, off_t);
  static const auto pread = next<ReadAt>("pread");
  return readAtUnlessUnreadable(pread, fd, buffer, size, offset);
}

// The call that a program built with 64-bit file offsets makes instead.
#ifdef __GLIBC__
extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  using ReadAt = ssize_t (*)(int, void*, size_t, off64_t);
  static const auto pread64 = next<ReadAt>("pread64");
  return readAtUnlessUnreadable(pread64, fd, buffer, size, offset);
}
#endif
