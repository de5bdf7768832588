// The pages of an array of ints made to be there a little ahead of the
// entries stored, by one thread, while others store into the pages behind.
// A page of the array is zeroed by the kernel when it is first written, and
// a huge page takes as long as parsing many segments of a file: done as the
// entries are stored, each thread writing into a page that another is
// still faulting in would wait for it, and the threads would take turns;
// and pages faulted in by several threads at once cost more in all than by
// one, as they share the memory's bandwidth. The others find them there as
// they store behind, or fault in themselves a page they reach first. Only
// where the kernel populates pages on request (MADV_POPULATE_WRITE);
// elsewhere, and for any piece it refuses, the pages come as they are
// written.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace dynamic_arrays {

// How far past the entries known to come their pages are made to be
// there, and in what pieces: a huge page's worth of ints. One piece ahead:
// the nearer the zeroed lines are to the entries written into them, the
// more of them are still in the cache; with none ahead, the other threads
// reach pages not yet there and fault them in themselves.
inline constexpr std::size_t kPopulatePiece =
    (std::size_t{2} << 20) / sizeof(int);
inline constexpr std::size_t kPopulateAhead = kPopulatePiece;

class ArrayPages {
 public:
  // For the `count` entries from `to` on.
  ArrayPages(int* to, std::size_t count)
      : to_(to),
        count_(count),
        page_(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE))),
        // Whole pages: the one that to[0] starts in holds entries before it.
        done_((reinterpret_cast<std::uintptr_t>(to_) + page_ - 1) &
              ~(page_ - 1)) {}

  // Makes the pages there up to entry `wanted`, and kPopulateAhead on.
  void populateAhead([[maybe_unused]] std::size_t wanted) {
#ifdef MADV_POPULATE_WRITE
    const std::size_t entries = std::min(wanted + kPopulateAhead, count_);
    const std::uintptr_t target =
        reinterpret_cast<std::uintptr_t>(to_ + entries) & ~(page_ - 1);
    while (done_ < target) {
      const std::uintptr_t end = std::min<std::uintptr_t>(
          done_ + kPopulatePiece * sizeof(int), target);
      ::madvise(reinterpret_cast<void*>(done_), end - done_,
                MADV_POPULATE_WRITE);
      done_ = end;
    }
#endif
  }

 private:
  // Read only where the kernel populates pages on request.
  int* to_;
  [[maybe_unused]] std::size_t count_;
  std::uintptr_t page_;
  [[maybe_unused]] std::uintptr_t done_;  // the pages before it are there
};

}  // namespace dynamic_arrays
