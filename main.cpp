// dynamic-arrays: asks how many numbers to add, reads them into an array held
// in dynamic memory, prints their exact sum, then releases the array and shows
// its handle.

#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "dialogue_texts.h"
#include "io/input/reader.h"
#include "io/output/digits.h"
#include "io/output/write_signals.h"
#include "io/output/writer.h"
#include "io/prompted_reads.h"
#include "io/shared/fatal_error.h"
#include "memory/zeroed_block.h"

namespace {

using dynamic_arrays::BasicReader;
using dynamic_arrays::Digits;
using dynamic_arrays::endLine;
using dynamic_arrays::fatal;
using dynamic_arrays::HeldWriteSignals;
using dynamic_arrays::obtainZeroedBlock;
using dynamic_arrays::readAfterPrompts;
using dynamic_arrays::repeatedOf;
using dynamic_arrays::RepeatedText;
namespace texts = dynamic_arrays::texts;
using dynamic_arrays::Writer;
using dynamic_arrays::ZeroedBlock;

constexpr RepeatedText kEntryPrompt = repeatedOf<texts::kEntryPrompt>();

// Made first, so that it goes last: a SIGPIPE or SIGXFSZ that a write
// raises ends the program only after the reader has given back its input.
HeldWriteSignals heldWriteSignals;
// With their buffers in static storage: with very little memory, the program
// still runs, or says it has too little.
Writer out(STDOUT_FILENO);
// Tied to the output: what is written goes out before any read that could
// wait, so that every prompt is on screen before the program waits for its
// answer.
struct FlushOutput {
  void operator()() const { out.flush(); }
};
BasicReader<FlushOutput> in(STDIN_FILENO);

}  // namespace

int main() {
  out << texts::kTitle;
  out << texts::kCountQuestion;
  int totalNumbers = 0;  // stays 0 when input ends before the count
  in >> totalNumbers;

  // No block at all for a count of 0 or less.
  ZeroedBlock myArray;
  if (totalNumbers > 0) {
    myArray = obtainZeroedBlock(totalNumbers);
    if (!myArray) {
      out.flush();
      fatal(
          {"not enough memory for ", Digits(totalNumbers).text(), " numbers"});
    }
  }

  // A 0 is in place already. Storing only what input gives, and summing
  // each entry as it is read, leaves untouched memory alone: that matters
  // when input ends early before a very large count.
  const std::int64_t sum =
      readAfterPrompts(out, kEntryPrompt, in, myArray.get(), totalNumbers).sum;
  out << texts::kSumIs << sum << endLine;

  // reset() frees the block and leaves the handle null, so neither line below
  // ever shows a dangling address.
  myArray.reset();
  out << texts::kAfterDelete << myArray.get() << endLine;
  myArray = nullptr;
  out << texts::kAsNullptr << myArray.get() << endLine;

  out << texts::kDone << endLine;
  // Input that could not be read ended the dialogue as the end of input
  // would have; but its sum is not the sum of the input.
  if (in.readError() != 0) {
    fatal({"read error: ", std::strerror(in.readError())});
  }
  return 0;
}
