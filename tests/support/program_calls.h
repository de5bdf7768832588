// What the program's system calls come to, for the tests that hold them as
// the kernel counts them: how many prompts its writer holds back before a
// write, the writes of a dialogue in which no read waits (into a pipe
// whose pages it hands over, and otherwise), and the reads it makes before
// its input.
#pragma once

#include <string>

#include "io/output/writer.h"
#include "support/child.h"
#include "support/program_text.h"

namespace testing_support {

// How many prompts the writer holds back before it writes them.
inline constexpr long kPromptsPerFlush = static_cast<long>(
    dynamic_arrays::Writer::copiesPerFlush(kEntryPrompt.size()));

// The writes of a dialogue with `prompts` prompts in which no read waits: one
// for each full batch of prompts, one for the rest of them, and one for each
// of the four lines after them, each written as it ends.
inline long writesWithoutWaiting(long prompts) {
  return prompts / kPromptsPerFlush + (prompts % kPromptsPerFlush != 0) + 4;
}

// How many prompts fill one block of the writer's copies: a flush with
// that many hands their pages to a pipe rather than writing them.
inline constexpr long kPromptsPerBlock = static_cast<long>(
    dynamic_arrays::Writer::copiesPerBlock(kEntryPrompt.size()));

// The writes of the same dialogue into a pipe that the writer hands the
// prompts' pages to: the title and the count's prompt before the first
// batch's pages, the rest of the prompts if too few to be handed, and the
// four lines; with fewer prompts than a block, as without a pipe.
inline long writesHandingPages(long prompts) {
  if (prompts < kPromptsPerBlock) return writesWithoutWaiting(prompts);
  const long rest = prompts % kPromptsPerFlush;
  return 1 + (rest != 0 && rest < kPromptsPerBlock) + 4;
}

// The reads the program makes before it reads its input: the dynamic loader
// reads the libraries it loads (and an emulator reads what it needs). A count
// of 0 followed by a newline takes the program one read of its own.
inline long readsBeforeInput() {
  static const long reads = runFromFile("0\n").kernel.readCalls - 1;
  return reads;
}

// `entries` numbers, each "3", after a count that asks for two more: the
// read that finds the end is followed by prompts still to come.
inline std::string threesThenTheEnd(int entries) {
  return std::to_string(entries + 2) + "\n" + repeated("3\n", entries);
}

}  // namespace testing_support
