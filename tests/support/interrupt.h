// Interrupting a thread's system call with a signal, as a program that
// handles signals without SA_RESTART sees them: a read, a write or a poll
// that waits then fails with EINTR instead of going on. The kernel tells
// when the thread sleeps in its call (/proc/self/task/<tid>/stat), and the
// handler, which runs only once the call has been cut short, tells when it
// has been interrupted. Header-only, for the reader's and the writer's tests.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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

// While it lives, SIGUSR1 runs a handler that only counts, installed
// without SA_RESTART: a system call that waits when it comes fails with
// EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) { handled.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  // How many times the handler has run.
  static inline std::atomic<long> handled{0};
  static_assert(std::atomic<long>::is_always_lock_free,
                "a handler may touch only a lock-free atomic");

 private:
  struct sigaction previous_ {};
};

// Waits until the thread `tid` (of this process, `thread` to pthreads) is
// asleep in a system call, sends it SIGUSR1, and waits until the handler has
// run, which it does once the call has been cut short. False if either does
// not happen within 10 s. An InterruptingSignal must live meanwhile.
inline bool interruptWaitingCall(pthread_t thread, pid_t tid) {
  using namespace std::chrono_literals;
  const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  auto awaitThat = [&](auto condition) {
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  if (!awaitThat([&] { return isAsleep(stat.c_str()); })) return false;
  const long before = InterruptingSignal::handled.load();
  ::pthread_kill(thread, SIGUSR1);
  return awaitThat([&] { return InterruptingSignal::handled.load() > before; });
}

}  // namespace testing_support
