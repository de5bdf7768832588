// Interrupting a thread's system call with a signal, as a program that
// handles signals without SA_RESTART sees them: a read or write that waits
// then fails with EINTR instead of going on. The kernel's counts of the
// thread's calls (Linux's /proc/self/task/<tid>/io) tell when the call has
// been interrupted. Header-only, for the reader's and the writer's tests.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/kernel_counts.h"
#include "support/skips.h"

namespace testing_support {

// Why a thread of the test cannot be interrupted by a signal from another
// here, or nullptr if it can.
inline const char* whyNoInterruptingSignal() {
  if (kUnderEmulation && sizeof(void*) == 4) {
    return "under qemu-user's i386 emulation (qemu 7.2), a thread that "
           "handles a signal sent by another comes back with the sender's "
           "thread pointer, and the test's threads break";
  }
  return nullptr;
}

// The calling thread's id, as /proc/self/task names it.
inline pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// While it lives, SIGUSR1 runs a handler that does nothing, installed
// without SA_RESTART: a system call that waits when it comes fails with
// EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction previous_ {};
};

enum class Calls { kReads, kWrites };

// Waits until the thread `tid` (of this process, `thread` to pthreads) is
// asleep in a system call, sends it SIGUSR1, and waits until the call has
// returned, as the kernel's count of the thread's reads or writes shows.
// False if any of that does not happen within 10 s, or the system does not
// count calls.
inline bool interruptWaitingCall(pthread_t thread, pid_t tid, Calls calls) {
  using namespace std::chrono_literals;
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  auto count = [&] {
    const KernelCounts counts = readKernelCounts((task + "/io").c_str());
    return calls == Calls::kReads ? counts.readCalls : counts.writeCalls;
  };
  auto asleep = [&] { return isAsleep((task + "/stat").c_str()); };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto awaitThat = [&](auto condition) {
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  if (!awaitThat(asleep)) return false;
  const long before = count();
  if (before < 0) return false;
  ::pthread_kill(thread, SIGUSR1);
  return awaitThat([&] { return count() > before; });
}

}  // namespace testing_support
