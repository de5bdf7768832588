// The kernel's counts of the system calls a process or a thread has made,
// from Linux's /proc/<pid>/io or /proc/thread-self/io, and whether it sleeps
// in one now, from /proc/<pid>/stat. They are read with
// plain system calls rather than a stream: under UndefinedBehaviorSanitizer
// a stream's checks write, and the calling thread would count those writes
// as its own. Header-only, for the harness and the fuzz targets alike.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

struct KernelCounts {
  // -1 where the system does not count them.
  long readCalls = -1;
  long writeCalls = -1;
  long long bytesRead = -1;
  long long bytesWritten = -1;
};

// Reads the file at `path`, one of /proc's, which are read whole at once,
// into `text` as a C string; false if it cannot be read.
inline bool readProcFile(const char* path, char (&text)[1024]) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  return true;
}

// The counts in the file at `path`, in the format of /proc/<pid>/io.
inline KernelCounts readKernelCounts(const char* path) {
  KernelCounts counts;
  char text[1024];
  if (!readProcFile(path, text)) return counts;
  auto field = [&](const char* key) -> long long {
    const char* at = std::strstr(text, key);
    return at == nullptr ? -1
                         : std::strtoll(at + std::strlen(key), nullptr, 10);
  };
  counts.readCalls = static_cast<long>(field("syscr: "));
  counts.writeCalls = static_cast<long>(field("syscw: "));
  counts.bytesRead = field("rchar: ");
  counts.bytesWritten = field("wchar: ");
  return counts;
}

// True if the process or thread whose stat file (/proc/<pid>/stat,
// /proc/self/task/<tid>/stat) is at `path` is asleep, waiting in a system
// call: its state, after its name in parentheses, is S.
inline bool isAsleep(const char* path) {
  char text[1024];
  if (!readProcFile(path, text)) return false;
  // The name may hold parentheses of its own: the last one closes it.
  const char* name = std::strrchr(text, ')');
  return name != nullptr && std::strncmp(name, ") S", 3) == 0;
}

}  // namespace testing_support
