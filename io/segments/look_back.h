// The order of a segmented read's segments, which its threads share: the
// next segment to take, the last that can still be taken, and each one's
// count of tokens and then running total, found by a decoupled look-back
// (as in parallel prefix sums). A thread that has counted a segment
// publishes the count, and looks back over the segments before it until
// one that knows its running total, so that no segment waits for the one
// before it to be parsed; segments are taken in order, so each one it
// looks back on is counted, or soon will be, by a thread that is not
// waiting.
#pragma once

#include <sched.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace dynamic_arrays {

class LookBack {
 public:
  // For `segments` segments; false from ready() where there is no memory
  // for them.
  explicit LookBack(std::size_t segments)
      : segments_(segments),
        // Zeroed, as every total starts.
        totals_(static_cast<Total*>(std::calloc(segments, sizeof(Total))),
                std::free) {}

  bool ready() const { return totals_ != nullptr; }

  // The next segment in order, or false once none is left that can be
  // taken.
  bool take(std::size_t& segment) {
    segment = next_.fetch_add(1, std::memory_order_relaxed);
    return segment < segments_ && canBeTaken(segment);
  }

  // No segment after `segment` can be taken: it stopped there, or reached
  // the count.
  void noneAfter(std::size_t segment) {
    std::size_t last = lastTakeable_.load(std::memory_order_relaxed);
    while (segment < last && !lastTakeable_.compare_exchange_weak(
                                 last, segment, std::memory_order_relaxed)) {
    }
  }
  bool canBeTaken(std::size_t segment) const {
    return segment <= lastTakeable_.load(std::memory_order_relaxed);
  }

  // A segment's count of tokens; the first one's is its running total too.
  void publishCount(std::size_t segment, std::uint64_t tokens) {
    totals_[segment].store((segment == 0 ? kTotal : kCount) | tokens,
                           std::memory_order_release);
  }
  // A segment's running total: its tokens and those of every one before.
  void publishTotal(std::size_t segment, std::uint64_t total) {
    totals_[segment].store(kTotal | total, std::memory_order_release);
  }

  // Waits for the running total of the segments before `segment`; false if
  // it turns out that the segment cannot be taken first.
  bool totalBefore(std::size_t segment, std::uint64_t& total) const {
    total = 0;
    for (std::size_t before = segment; before-- != 0;) {
      for (unsigned spins = 0;; ++spins) {
        const std::uint64_t word =
            totals_[before].load(std::memory_order_acquire);
        if (word != 0) {
          total += word & kValue;
          if (word & kTotal) return true;
          break;
        }
        if (!canBeTaken(segment)) return false;
        // Its thread is counting it, which is short beside parsing it;
        // after a short spin, the processor goes to others.
        if (spins >= 64) ::sched_yield();
      }
    }
    return true;
  }

 private:
  // A segment's word: what it holds in the top two bits, the value below;
  // 0 while it is not counted.
  using Total = std::atomic<std::uint64_t>;
  static constexpr std::uint64_t kCount = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kTotal = std::uint64_t{2} << 62;
  static constexpr std::uint64_t kValue = kCount - 1;

  std::size_t segments_;
  std::unique_ptr<Total[], void (*)(void*)> totals_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> lastTakeable_{
      std::numeric_limits<std::size_t>::max()};
};

}  // namespace dynamic_arrays
