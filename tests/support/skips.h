// Why a test cannot hold here, each reason in one place: every helper gives
// the reason a test skips with, or nullptr where the test can run. A test
// skips with `if (const char* why = whyNo...()) GTEST_SKIP() << why;`.
#pragma once

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <sched.h>

#include "io/kernels/paths.h"
#include "support/kernel_counts.h"

namespace testing_support {

// True where the program, built for another machine, runs under an emulator
// (qemu-user).
#ifdef DYNAMIC_ARRAYS_EMULATOR
inline constexpr bool kUnderEmulation = true;
#else
inline constexpr bool kUnderEmulation = false;
#endif

// Why a library cannot be loaded into the program ahead of the C library:
// `library` is the path the build defines for it, or nullptr where it has
// none.
inline const char* whyNoPreload(const char* library) {
  if (library == nullptr) return "needs LD_PRELOAD, which is Linux's";
  if (kUnderEmulation) {
    return "LD_PRELOAD would load the library into qemu-user, not into the "
           "program it runs";
  }
  return nullptr;
}

// Why the program cannot be run under an address-space limit (RLIMIT_AS).
inline const char* whyNoAddressSpaceLimit() {
#ifdef DYNAMIC_ARRAYS_SANITIZED
  return "AddressSanitizer reserves terabytes of address space at start-up, "
         "so it cannot run under an RLIMIT_AS limit";
#else
  return kUnderEmulation ? "qemu-user applies no RLIMIT_AS limit to the "
                           "program it runs"
                         : nullptr;
#endif
}

// Why this build reads no file in segments: its base path parses no common
// token (SCALAR=1).
inline const char* whyNoSegmentedRead() {
  return dynamic_arrays::kParsesCommonTokens
             ? nullptr
             : "built with the exact reading alone, which reads no segments";
}

// Why the program cannot be run at a pseudo-terminal.
inline const char* whyNoTerminal() {
#ifdef DYNAMIC_ARRAYS_HAVE_FORKPTY
  return nullptr;
#else
  return "no pseudo-terminals (forkpty) on this system";
#endif
}

// Why the page faults counted for the program are not its own alone.
inline const char* whyNoPageFaultCount() {
#ifdef DYNAMIC_ARRAYS_SANITIZED
  return "AddressSanitizer's own memory costs page faults";
#else
  return kUnderEmulation ? "qemu-user's own memory costs page faults, and it "
                           "refuses prctl(PR_SET_THP_DISABLE)"
                         : nullptr;
#endif
}

// A file system whose files may reach the largest offset there is, 2^63 - 1
// (tmpfs; most file systems on disks stop far sooner), where Linux has one.
inline constexpr const char* kFileSystemToTheLargestOffset = "/dev/shm/";

// Why no file can hold data just before the largest offset here.
inline const char* whyNoFileAtTheLargestOffset() {
#ifdef __linux__
  struct statfs system;
  if (::statfs(kFileSystemToTheLargestOffset, &system) == 0 &&
      system.f_type == TMPFS_MAGIC) {
    return nullptr;
  }
#endif
  return "no tmpfs at /dev/shm, where a file may reach the largest offset";
}

// Why the kernel's counts of a process's system calls and bytes written
// (Linux's /proc/<pid>/io) cannot be read here, for the tests that hold how
// often the program reads and writes.
inline const char* whyNoSystemCallCounts() {
  static const bool counted = readKernelCounts("/proc/self/io").writeCalls >= 0;
  return counted ? nullptr
                 : "the system does not count system calls (/proc/<pid>/io)";
}

// Why the program cannot run on more than one processor here, for the tests
// of what it does only there: the test itself may run on one alone. Counted
// here rather than by the program's segmentThreadsForThisProcess(), which
// those tests hold: a fault there must fail them, not skip them.
inline const char* whyNotSeveralProcessors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
    return nullptr;
  }
  return "the test may run on one processor alone";
#else
  return "the system cannot tell how many processors the test may run on";
#endif
}

}  // namespace testing_support
