// The threads of a segmented read and where they run: how many the
// process may use, each started on a processor of its own, and all joined
// before the read returns.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "io/segments/settings.h"

namespace dynamic_arrays {

// One thread for each processor the program may run on, up to
// kMaxSegmentThreads.
inline std::size_t segmentThreadsForThisProcess() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 1,
                                   kMaxSegmentThreads);
  }
#endif
  return 1;
}

// Where the threads of a segmented read start: each on a processor of its
// own among those the program may run on, from the one after the caller's
// on. A new thread starts on the processor of the thread that made it, and
// the scheduler may leave the two taking turns there for longer than a read
// takes; started apart, each may then run anywhere it could before.
class ThreadPlaces {
 public:
  ThreadPlaces() {
#ifdef CPU_COUNT
    CPU_ZERO(&allowed_);
    known_ = ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
    last_ = static_cast<std::size_t>(std::max(::sched_getcpu(), 0));
#endif
  }

  // Has `attributes` start a thread on the next processor.
  void placeNext([[maybe_unused]] pthread_attr_t& attributes) {
#ifdef CPU_COUNT
    if (!known_) return;
    constexpr auto kSetSize = static_cast<std::size_t>(CPU_SETSIZE);
    for (std::size_t tried = 0; tried < kSetSize; ++tried) {
      last_ = (last_ + 1) % kSetSize;
      if (CPU_ISSET(last_, &allowed_)) break;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last_, &one);
    ::pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
#endif
  }

  // Lets the calling thread run on every processor it could before.
  void runAnywhere() const {
#ifdef CPU_COUNT
    if (known_) ::sched_setaffinity(0, sizeof allowed_, &allowed_);
#endif
  }

 private:
#ifdef CPU_COUNT
  cpu_set_t allowed_;
  bool known_ = false;
  std::size_t last_ = 0;
#endif
};

// Up to `count` threads besides the caller's, each running work(state),
// started on processors of their own where the system lets it (as many as
// it starts), and joined when this goes.
class HelperThreads {
 public:
  using Work = void (*)(void* state);

  HelperThreads(std::size_t count, Work work, void* state)
      : work_(work), state_(state) {
    count = std::min(count, kMaxSegmentThreads - 1);
    while (started_ < count && start(threads_[started_])) ++started_;
  }
  ~HelperThreads() {
    for (std::size_t i = 0; i < started_; ++i) {
      ::pthread_join(threads_[i], nullptr);
    }
  }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  bool start(pthread_t& thread) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) == 0) {
      places_.placeNext(attributes);
      const bool started =
          ::pthread_create(&thread, &attributes, runPlaced, this) == 0;
      ::pthread_attr_destroy(&attributes);
      if (started) return true;
    }
    // Wherever the system starts it.
    return ::pthread_create(&thread, nullptr, run, this) == 0;
  }
  static void* run(void* self) {
    auto* const helpers = static_cast<HelperThreads*>(self);
    helpers->work_(helpers->state_);
    return nullptr;
  }
  // On a thread started on a processor of its own.
  static void* runPlaced(void* self) {
    static_cast<HelperThreads*>(self)->places_.runAnywhere();
    return run(self);
  }

  ThreadPlaces places_;
  Work work_;
  void* state_;
  pthread_t threads_[kMaxSegmentThreads - 1];
  std::size_t started_ = 0;
};

}  // namespace dynamic_arrays
