// Fuzz target: the writer against a plain std::string. The bytes choose a
// writer, how the pipe's far end drains it, then a script of writer
// operations; the script is carried out on the writer into the pipe and on
// the string, and the first byte that differs aborts with a description of
// it.
//
// The first byte, d, chooses the writer by d >> 4: the program's own for 15;
// else, by (d >> 4) % 5, one of five whose flushes are a few dozen bytes
// apart (writer_check.h), so that short scripts, and fast ones, meet every
// edge between flushes: three that write their copies, and two that hand
// their pages to the pipe as the program's own does. The program's own, the
// same code with larger sizes, drives one input in sixteen, and its output
// stops just past its buffer: the edges of its batches, near 1 MiB, would cost
// each input milliseconds, and its in-process tests (writer_test.cpp) hold
// them. The pipe is one page if d & 4 (so that writes are cut short), else the
// system's default (1 MiB for a blocking writer), and the writer's end is
// non-blocking if d & 8. Then (d & 3) + 1 read sizes follow, two bytes each,
// little-endian (size = value + 1), used in turn by the far end.
//
// Each step is one byte, s, and what it needs after it:
// - s & 7 is the kind, in the order of Step::Kind: text, copies of a repeated
//   text one << each, the same through Writer::repeat, a signed number, an
//   unsigned one, a pointer, the end of a line, a flush;
// - the text and the copies take two bytes more, an amount shifted left by
//   4 * ((s >> 4) & 3) bits; copies repeat kRepeatedTexts[k], where bit 0
//   of k is s's bit 3 and bit 1 its bit 6 (the second pair of texts has the
//   sizes of the first);
// - the numbers and the pointer take eight bytes, little-endian.
// A script stops where the bytes do, or where its output would pass 264 KiB
// (6 KiB, a page and a half, for the small writers; 16 KiB, four cuts,
// through a pipe of one page), or 256 of the far end's reads of their mean
// size, if that is less: each read of the far end, and each cut, costs a
// wake-up.
//
// The corpus in tests/fuzz/writer/corpus holds hand-picked seeds, named for
// what they hold; those named program-* drive the program's own writer, the
// rest the small ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/writer_check.h"

namespace {

using testing_support::Step;

constexpr std::uint64_t kMaxOutput = std::uint64_t{264} << 10;
constexpr std::uint64_t kMaxSmallOutput = std::uint64_t{6} << 10;
constexpr std::uint64_t kMaxReads = 256;
constexpr int kOnePage = 4096;
constexpr std::uint64_t kMaxOutputThroughOnePage = std::uint64_t{4} * kOnePage;

enum class Sizes {
  kSmall,
  kTiny,
  kNarrow,
  kHandingSmall,
  kHandingTiny,
  kProgram
};

Sizes sizesFor(std::uint64_t d) {
  if ((d >> 4) == 15) return Sizes::kProgram;
  return static_cast<Sizes>((d >> 4) % 5);
}

// Carries the script out on a writer of `sizes`; it writes at most `bytes`.
testing_support::Arrival writeThroughPipe(Sizes sizes,
                                          const std::vector<Step>& script,
                                          const testing_support::Drain& drain,
                                          std::uint64_t bytes) {
  auto through = [&]<typename AnyWriter>() {
    return testing_support::writeThroughPipe<AnyWriter>(
        drain, [&](AnyWriter& out) { testing_support::carryOut(script, out); },
        static_cast<std::size_t>(bytes));
  };
  switch (sizes) {
    case Sizes::kSmall:
      return through.operator()<testing_support::SmallWriter>();
    case Sizes::kTiny:
      return through.operator()<testing_support::TinyWriter>();
    case Sizes::kNarrow:
      return through.operator()<testing_support::NarrowWriter>();
    case Sizes::kHandingSmall:
      return through.operator()<testing_support::HandingSmallWriter>();
    case Sizes::kHandingTiny:
      return through.operator()<testing_support::HandingTinyWriter>();
    case Sizes::kProgram:
      break;
  }
  return through.operator()<testing_support::Writer>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint64_t { return at < size ? data[at++] : 0; };
  auto nextBytes = [&](int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= next() << (8 * i);
    return value;
  };

  testing_support::Drain drain;
  const std::uint64_t d = next();
  const Sizes sizes = sizesFor(d);
  drain.nonBlocking = (d & 8) != 0;
  // A blocking write waits until all of it is taken, so a blocking writer
  // cannot tell the default pipe from one of 1 MiB; in that one, its output
  // waits whole for the far end, which then needs no waking for each write.
  drain.pipeSize = (d & 4) ? kOnePage : drain.nonBlocking ? 0 : 1 << 20;
  drain.readSizes.clear();
  for (std::uint64_t i = 0; i <= (d & 3); ++i) {
    drain.readSizes.push_back(static_cast<std::size_t>(nextBytes(2) + 1));
  }

  std::uint64_t readBytes = 0;
  for (const std::size_t readSize : drain.readSizes) readBytes += readSize;
  const std::uint64_t maxOutput = std::min(
      {sizes == Sizes::kProgram ? kMaxOutput : kMaxSmallOutput,
       drain.pipeSize == kOnePage ? kMaxOutputThroughOnePage : kMaxOutput,
       kMaxReads * readBytes / drain.readSizes.size()});

  std::vector<Step> script;
  std::uint64_t output = 0;
  while (at < size) {
    const std::uint64_t s = next();
    Step step{static_cast<Step::Kind>(s & 7)};
    step.which = static_cast<int>(((s >> 3) & 1) | ((s >> 5) & 2));
    std::uint64_t bytes = 0;
    switch (step.kind) {
      case Step::Kind::kText:
      case Step::Kind::kRepeated:
      case Step::Kind::kRepeatedAll: {
        step.amount = nextBytes(2) << (4 * ((s >> 4) & 3));
        const std::uint64_t unit =
            step.kind == Step::Kind::kText
                ? 1
                : testing_support::kRepeatedTexts[step.which].text().size();
        step.amount = std::min(step.amount, (maxOutput - output) / unit);
        bytes = step.amount * unit;
        break;
      }
      case Step::Kind::kSigned:
      case Step::Kind::kUnsigned:
      case Step::Kind::kPointer:
        step.amount = nextBytes(8);
        bytes = 21;
        break;
      case Step::Kind::kEndLine:
        bytes = 1;
        break;
      case Step::Kind::kFlush:
        break;
    }
    if (output + bytes > maxOutput) break;
    output += bytes;
    script.push_back(step);
  }

  const auto arrival = writeThroughPipe(sizes, script, drain, output);
  const std::string difference = testing_support::whereBytesDiffer(
      arrival.bytes, testing_support::expectedBytes(script));
  if (!difference.empty()) {
    std::fprintf(stderr, "writer differs from a plain string: %s\n",
                 difference.c_str());
    std::abort();
  }
  return 0;
}
