// SIGPIPE and SIGXFSZ: the signals a write raises when no one is left to
// read its pipe, or when its file would pass the size limit (RLIMIT_FSIZE).
// At their default action they end the program inside the write, before the
// reader has given back what it read ahead, and the next reader of the file
// would start in the middle of it. So the program holds them back until its
// very end.
#pragma once

#include <signal.h>

namespace dynamic_arrays {

// While a HeldWriteSignals lives, SIGPIPE and SIGXFSZ, those of them that
// were at their default action and not blocked when it was made, are
// blocked: a write that would raise one fails instead (EPIPE, EFBIG), and
// the signal stays pending. When it goes, it unblocks them, and a pending one
// then ends the program by its default action, exactly as it would have.
//
// One exists, as a static object of the program made before the writer and
// the reader: so it is destroyed after them, on every way out through
// std::exit, and a signal a write raised ends the program only once the
// reader's destructor has given back its unread input. A signal ignored or
// blocked when the program started is left as it was; a write then fails
// with "write error: ..." as any other.
class HeldWriteSignals {
 public:
  HeldWriteSignals() {
    sigset_t blockedAlready;
    sigemptyset(&blockedAlready);
    ::sigprocmask(SIG_BLOCK, nullptr, &blockedAlready);
    sigemptyset(&held_);
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
      struct sigaction action;
      if (::sigaction(signal, nullptr, &action) == 0 &&
          action.sa_handler == SIG_DFL &&
          !sigismember(&blockedAlready, signal)) {
        sigaddset(&held_, signal);
      }
    }
    ::sigprocmask(SIG_BLOCK, &held_, nullptr);
  }
  ~HeldWriteSignals() { ::sigprocmask(SIG_UNBLOCK, &held_, nullptr); }
  HeldWriteSignals(const HeldWriteSignals&) = delete;
  HeldWriteSignals& operator=(const HeldWriteSignals&) = delete;

  // True if a write has raised a held signal: the program ends by it.
  static bool raised() {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const int signal : {SIGPIPE, SIGXFSZ}) {
      if (sigismember(&held_, signal) && sigismember(&pending, signal)) {
        return true;
      }
    }
    return false;
  }

 private:
  // Empty until a HeldWriteSignals is made: a writer without one, as in the
  // tests, reports every failed write.
  static inline sigset_t held_{};
};

}  // namespace dynamic_arrays
