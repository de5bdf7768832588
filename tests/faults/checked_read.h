// Included by a library that replaces read(2) (LD_PRELOAD): the checked
// read that a program built with _FORTIFY_SOURCE calls instead, where it
// knows the size of the buffer, goes to that read too. The C library's own
// would go to the system call directly, past it.
#pragma once

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

// The C library's own name, reserved to it, is the one to replace.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t size,
                              size_t bufferSize) {
  if (size > bufferSize) ::abort();
  return read(fd, buffer, size);
}
