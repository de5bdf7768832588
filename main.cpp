// dynamic-arrays: asks how many numbers to add, reads them into an array held
// in dynamic memory, prints their exact sum, then releases the array and shows
// its handle.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "buffered_io.h"

namespace {

using dynamic_arrays::Digits;
using dynamic_arrays::endLine;
using dynamic_arrays::fatal;
using dynamic_arrays::Input;
using dynamic_arrays::Output;
using dynamic_arrays::Repeated;

// Asks for the block to be backed by huge pages where the system offers them
// on request. Each page of a large array is first touched as entries are
// stored, and on 2 MiB pages that takes 512 times fewer page faults. Only a
// hint: any failure leaves ordinary pages.
void preferHugePages([[maybe_unused]] void* block,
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

// Releases a block obtained with std::calloc.
struct FreeBlock {
  void operator()(int* block) const { std::free(block); }
};

constexpr Repeated kEntryPrompt("Enter a number: ");

// With their buffers in static storage: with very little memory, the program
// still runs, or says it has too little.
Output out(STDOUT_FILENO);
Input in(STDIN_FILENO, &out);

}  // namespace

int main() {
  out << "Dyanmic Memory: Arrays\n";
  out << "How many numbers would you like to add? ";
  int totalNumbers = 0;  // stays 0 when input ends before the count
  in >> totalNumbers;

  // No block at all for a count of 0 or less. The block comes from calloc:
  // zero-filled, and a large one not even touched until it is written.
  std::unique_ptr<int[], FreeBlock> myArray;
  if (totalNumbers > 0) {
    myArray.reset(static_cast<int*>(std::calloc(totalNumbers, sizeof(int))));
    if (!myArray) {
      out.flush();
      fatal(
          {"not enough memory for ", Digits(totalNumbers).text(), " numbers"});
    }
    preferHugePages(myArray.get(), sizeof(int) * totalNumbers);
  }

  // A 0 is in place already. Not writing it, and summing only up to the last
  // entry written, leaves untouched memory alone: that matters when input
  // ends early before a very large count.
  int written = 0;  // entries from here on are all still 0
  for (int i = 0; i < totalNumbers; ++i) {
    out << kEntryPrompt;
    int tmp = 0;  // stays 0 when the read gives no value
    in >> tmp;
    if (tmp != 0) {
      myArray[i] = tmp;
      written = i + 1;
    }
  }

  // 64 bits hold the exact total of up to 2^31 - 1 ints of either sign.
  std::int64_t sum = 0;
  for (int i = 0; i < written; ++i) sum += myArray[i];
  out << "The sum is " << sum << endLine;

  // reset() frees the block and leaves the handle null, so neither line below
  // ever shows a dangling address.
  myArray.reset();
  out << " myArray (after delete) == " << myArray.get() << endLine;
  myArray = nullptr;
  out << " myArray (as nullptr) == " << myArray.get() << endLine;

  out << "Done!" << endLine;
  return 0;
}
