// The program on files large enough to be read in segments on several
// processors, held to the same program on one processor, which reads them
// as one reader: the same output, status and messages, and the same bytes
// left for the next reader of the file, also where a write fails in the
// middle, where standard output is the input file itself, and on 1, 2 and 4
// processors.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/named_cases.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::Exit;
using testing_support::Options;
using testing_support::run;
using testing_support::ScratchDir;
using testing_support::StdoutTo;

// Numbers of every size and sign, a few of them small, about 11 bytes each:
// 600,000 of them are 6 MiB, past what a segmented read needs.
std::string numbers(int count, std::uint32_t seed) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    text += std::to_string(i % 5 == 0 ? static_cast<std::int32_t>(seed % 100)
                                      : static_cast<std::int32_t>(seed));
    text += i % 8 == 7 ? '\n' : ' ';
  }
  return text;
}

struct LargeInput {
  const char* name;
  std::string input;
};

void PrintTo(const LargeInput& input, std::ostream* os) { *os << input.name; }

class LargeFile : public testing::TestWithParam<LargeInput> {};

void expectTheSame(const Exit& exit, const Exit& alone) {
  EXPECT_EQ(exit.out.size(), alone.out.size());
  EXPECT_TRUE(exit.out == alone.out);
  EXPECT_EQ(exit.err, alone.err);
  EXPECT_EQ(exit.exitCode, alone.exitCode);
  EXPECT_EQ(exit.signal, alone.signal);
  EXPECT_EQ(exit.unreadInput.size(), alone.unreadInput.size());
  EXPECT_TRUE(exit.unreadInput == alone.unreadInput);
}

// `options` with standard input from `input`, on `processors` processors.
Exit runOn(int processors, const ScratchDir& dir, const std::string& input,
           Options options) {
  options.stdinFile = dir.write("input", input);
  options.processors = processors;
  if (options.stdoutTo == StdoutTo::kFile) {
    options.stdoutFile = dir.write("output", "");
  }
  return run("", options);
}

TEST_P(LargeFile, ReadsAsOnOneProcessor) {
  const ScratchDir dir;
  const std::string& input = GetParam().input;
  const Exit alone = runOn(1, dir, input, {});
  ASSERT_EQ(alone.exitCode, 0);
  for (const int processors : {2, 4, 64}) {
    SCOPED_TRACE(std::to_string(processors) + " processors");
    expectTheSame(runOn(processors, dir, input, {}), alone);
  }
}

// A write that fails in the middle of the input (after 61,440 prompts, a
// full block of copies) leaves the input file where one reader leaves it.
TEST_P(LargeFile, LeavesTheSameInputWhenAWriteFails) {
  const ScratchDir dir;
  const std::string& input = GetParam().input;
  Options closedPipe;
  closedPipe.stdoutTo = StdoutTo::kBrokenPipe;
  Options fullDevice;
  fullDevice.stdoutTo = StdoutTo::kDevFull;
  // Past the first writes, so that the reader has moved on between them.
  Options sizeLimit;
  sizeLimit.stdoutTo = StdoutTo::kFile;
  sizeLimit.fileSizeLimit = 3'500'000;
  Options sameFile;
  sameFile.stdoutTo = StdoutTo::kInputFile;
  const std::pair<const char*, Options> failures[] = {
      {"a closed pipe", closedPipe},
      {"a full device", fullDevice},
      {"a file-size limit", sizeLimit},
      {"output to the input file", sameFile}};
  for (const auto& [what, options] : failures) {
    SCOPED_TRACE(what);
    const Exit alone = runOn(1, dir, input, options);
    expectTheSame(runOn(4, dir, input, options), alone);
  }
}

const LargeInput kLargeInputs[] = {
    {"TheCountReadToTheEnd", "600000 " + numbers(600'000, 1) + "REST\n"},
    {"TheCountEndingInTheMiddle", "450000\n" + numbers(600'000, 2)},
    {"ALastNumberWithNothingAfterIt", "600000 " + numbers(599'999, 3) + "-7"},
    {"FewerNumbersThanTheCount", "900000 " + numbers(600'000, 4)},
    {"ABadTokenInTheMiddle",
     "600000 " + numbers(400'000, 5) + "12x " + numbers(199'999, 6)},
    {"AGluedSignInTheMiddle",
     "600000 " + numbers(400'000, 7) + "12-5 " + numbers(199'998, 8)},
    {"ATokenTheFastPathDeclines", "600000 " + numbers(300'000, 9) +
                                      "000000000000000042 " +
                                      numbers(299'999, 10)},
};

INSTANTIATE_TEST_SUITE_P(Segments, LargeFile, testing::ValuesIn(kLargeInputs),
                         testing_support::CaseName());

}  // namespace
