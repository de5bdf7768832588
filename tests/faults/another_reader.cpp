// Loaded into the program with LD_PRELOAD: another reader of the program's
// standard input, the same open file, as in `{ dynamic-arrays & other; }
// <file`. Just before the program's second read of it, a read(2) after the
// first or its first pread(2), it reads 64 KiB through the offset they
// share, and writes what it got to the file that
// DYNAMIC_ARRAYS_OTHER_READER_FILE names.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>

#include "checked_read.h"

namespace {

// The C library's function `name`, of type `Function`.
template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

ssize_t realRead(int fd, void* buffer, size_t size) {
  using Read = ssize_t (*)(int, void*, size_t);
  static const auto read = next<Read>("read");
  return read(fd, buffer, size);
}

void otherReaderReads() {
  static std::atomic_flag done = ATOMIC_FLAG_INIT;
  if (done.test_and_set()) return;
  static char got[64 << 10];
  const ssize_t n = realRead(STDIN_FILENO, got, sizeof got);
  const char* path = ::getenv("DYNAMIC_ARRAYS_OTHER_READER_FILE");
  if (path == nullptr || n <= 0) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (ssize_t at = 0, written = 0; fd >= 0 && at < n; at += written) {
    written = ::write(fd, got + at, static_cast<size_t>(n - at));
    if (written <= 0) break;
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  static std::atomic<int> reads{0};
  if (fd == STDIN_FILENO && reads.fetch_add(1) == 1) otherReaderReads();
  return realRead(fd, buffer, size);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  using ReadAt = ssize_t (*)(int, void*, size_t, off_t);
  static const auto pread = next<ReadAt>("pread");
  if (fd == STDIN_FILENO) otherReaderReads();
  return pread(fd, buffer, size, offset);
}

// The call that a program built with 64-bit file offsets makes instead.
#ifdef __GLIBC__
extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset) {
  using ReadAt = ssize_t (*)(int, void*, size_t, off64_t);
  static const auto pread64 = next<ReadAt>("pread64");
  if (fd == STDIN_FILENO) otherReaderReads();
  return pread64(fd, buffer, size, offset);
}
#endif
