// A block of ints in dynamic memory: zero-filled from the start, so that an
// int that is 0 need not be stored, and released by the handle that owns
// it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace dynamic_arrays {

// Releases a block obtained with std::calloc.
struct FreeBlock {
  void operator()(int* block) const { std::free(block); }
};

// The owning handle of a block of ints.
using ZeroedBlock = std::unique_ptr<int[], FreeBlock>;

// Asks for the block to be backed by huge pages where the system offers them
// on request. Each page of a large block is first touched as ints are
// stored, and on 2 MiB pages that takes 512 times fewer page faults. Only a
// hint: any failure leaves ordinary pages.
inline void preferHugePages([[maybe_unused]] void* block,
                            [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kPage = 4096;
  const auto start =
      (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(block) + bytes;
  if (end > start + kPage) {
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
#endif
}

// A block of `count` ints, all 0, or null if there is not enough memory.
// From calloc, a large block is mapped fresh and not even touched until it
// is written. The size is computed by calloc, which fails rather than
// wrapping around.
inline ZeroedBlock obtainZeroedBlock(int count) {
  ZeroedBlock block(static_cast<int*>(
      std::calloc(static_cast<std::size_t>(count), sizeof(int))));
  if (block)
    preferHugePages(block.get(), sizeof(int) * static_cast<std::size_t>(count));
  return block;
}

}  // namespace dynamic_arrays
