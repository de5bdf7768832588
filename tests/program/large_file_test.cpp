// The program on files large enough to be read in segments on several
// processors, held to the same program on one processor, which reads them
// as one reader: the same output, status and messages, and the same bytes
// left for the next reader of the file, also where a write fails in the
// middle, where standard output is the input file itself, and on 1, 2 and 4
// processors.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/named_cases.h"
#include "support/preloads.h"
#include "support/program_calls.h"
#include "support/scratch_dir.h"
#include "support/skips.h"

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
  // As `dynamic-arrays <file 1<>file`: the output's offset is not the
  // input's, so only the file itself says that the output writes the bytes
  // read.
  Options fileOpenedAgain;
  fileOpenedAgain.stdoutTo = StdoutTo::kInputFileOpenedAgain;
  const std::pair<const char*, Options> failures[] = {
      {"a closed pipe", closedPipe},
      {"a full device", fullDevice},
      {"a file-size limit", sizeLimit},
      {"output to the input file", sameFile},
      {"output to the input file opened again", fileOpenedAgain}};
  for (const auto& [what, options] : failures) {
    SCOPED_TRACE(what);
    const Exit alone = runOn(1, dir, input, options);
    expectTheSame(runOn(4, dir, input, options), alone);
  }
}

// On several processors a large file is read in segments, each byte of it
// about once: the reads, one or more for each segment of 128 KiB, are more
// than one reader makes of its blocks of 256 KiB, and the bytes read are as
// many as one reader's, but for what its block held past where the
// segments begin, and the few bytes around each cut that two segments
// read. A program that read no segments, or read them and then read the
// same bytes again itself, would be as exact, and only slower.
TEST(LargeFileInSegments, IsReadInSegmentsEachByteOnce) {
  if (const char* why = testing_support::whyNoSegmentedRead()) {
    GTEST_SKIP() << why;
  }
  if (const char* why = testing_support::whyNotSeveralProcessors()) {
    GTEST_SKIP() << why;
  }
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  const ScratchDir dir;
  const std::string input = "600000 " + numbers(600'000, 13) + "REST\n";
  const Exit alone = runOn(1, dir, input, {});
  const Exit segmented = runOn(4, dir, input, {});
  ASSERT_EQ(alone.exitCode, 0);
  expectTheSame(segmented, alone);
  const long before = testing_support::readsBeforeInput();
  EXPECT_GE(segmented.kernel.readCalls - before,
            (alone.kernel.readCalls - before) * 3 / 2);
  EXPECT_LT(segmented.kernel.bytesRead - alone.kernel.bytesRead,
            static_cast<long long>(input.size() / 4));
}

// Another reader of the same open file reads 64 KiB of it, as in
// `{ dynamic-arrays & other; } <file`, while the program reads it in
// segments: each byte goes to one of the two, and the program reads on
// from where that reader left the offset and leaves it there, as it does on
// one processor, where the other reader reads between two of its reads.
TEST(LargeFileWithAnotherReader, LeavesItTheBytesItRead) {
  if (const char* why =
          testing_support::whyNoPreload(testing_support::kAnotherReader)) {
    GTEST_SKIP() << why;
  }
  const ScratchDir dir;
  const std::string input = "600000 " + numbers(600'000, 11) + "REST\n";
  std::string got[2];
  Exit exits[2];
  for (const int k : {0, 1}) {
    const int processors = k == 0 ? 1 : 4;
    SCOPED_TRACE(std::to_string(processors) + " processors");
    const std::string other = dir.write("other", "");
    Options options;
    options.preload = testing_support::kAnotherReader;
    options.environment = {"DYNAMIC_ARRAYS_OTHER_READER_FILE=" + other};
    exits[k] = runOn(processors, dir, input, options);
    std::ifstream file(other, std::ios::binary);
    got[k].assign(std::istreambuf_iterator<char>(file), {});
  }
  // What it read after the program's first block, of 256 KiB.
  ASSERT_EQ(got[0].size(), std::size_t{64} << 10);
  EXPECT_TRUE(got[0] == input.substr(std::size_t{256} << 10, got[0].size()));
  EXPECT_TRUE(got[1] == got[0]);
  ASSERT_EQ(exits[0].exitCode, 0);
  expectTheSame(exits[1], exits[0]);
}

// A file that ends just before the largest offset a file can have,
// 2^63 - 1: no offset past it is asked for, or reckoned with on the way.
TEST(LargeFileAtTheLargestOffset, ReadsAsOnOneProcessor) {
  if (const char* why = testing_support::whyNoFileAtTheLargestOffset()) {
    GTEST_SKIP() << why;
  }
  const ScratchDir dir(testing_support::kFileSystemToTheLargestOffset);
  const std::string input = "600000 " + numbers(600'000, 12) + "REST\n";
  Options options;
  options.stdinOffset =
      static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) -
      input.size() - 1000;
  options.stdinFile = dir.writeAt("input", options.stdinOffset, input);
  options.processors = 1;
  const Exit alone = run("", options);
  EXPECT_EQ(alone.err, "");
  ASSERT_EQ(alone.exitCode, 0);
  EXPECT_EQ(alone.unreadInput, "\nREST\n");
  options.processors = 4;
  expectTheSame(run("", options), alone);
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
    {"ATokenThePathsDecline", "600000 " + numbers(300'000, 9) +
                                  "000000000000000042 " + numbers(299'999, 10)},
};

INSTANTIATE_TEST_SUITE_P(Segments, LargeFile, testing::ValuesIn(kLargeInputs),
                         testing_support::CaseName());

}  // namespace
