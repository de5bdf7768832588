// The AVX2 path on its own: that it runs exactly where the build has it
// and the processor runs it; its white-space classifier for every byte in
// every lane; where its first step stops, rule by rule, with each stopping
// byte at every place in a chunk; its fallback for a token out of range at
// every place in a group of eight; and where its listing of a segment's
// tokens stops. The reader's and the segmented read's tests hold it to the
// exact reading as part of every way of reading.
#include <gtest/gtest.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "io/kernels/paths.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/roomed_text.h"
#include "support/white_space_check.h"

namespace {

using testing_support::PrintTo;
using testing_support::repeated;
using testing_support::RoomedText;

// Whether the processor, as its cpuid instruction tells, has what the AVX2
// path is compiled for (AVX2, BMI1, BMI2 and popcnt), and the system saves
// the vector registers it uses (XCR0's SSE and AVX state).
bool processorRunsAvx2Path() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool popcnt = (c & bit_POPCNT) != 0;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low = 0, high = 0;
  asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return popcnt && (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 &&
         (b & bit_BMI2) != 0;
#else
  return false;
#endif
}

// The AVX2 path runs exactly where this build has it and the processor
// runs it, and is chosen nowhere else: elsewhere its instructions would end
// the program (CI runs the suite on a processor without AVX2, under
// qemu-user).
TEST(Avx2Path, RunsExactlyWhereTheProcessorRunsIt) {
  const dynamic_arrays::Path* const avx2Path = dynamic_arrays::avx2::kPath;
  const bool runs =
      dynamic_arrays::isBuilt(avx2Path) && processorRunsAvx2Path();
  bool listed = false;
  for (const dynamic_arrays::Path* path : dynamic_arrays::runnablePaths()) {
    listed = listed || path == avx2Path;
  }
  EXPECT_EQ(listed, runs);
  if (!runs) {
    EXPECT_NE(&dynamic_arrays::chosenPath(), avx2Path);
  }
}

#ifdef DYNAMIC_ARRAYS_AVX2_PATH

namespace avx2 = dynamic_arrays::avx2;

TEST(Avx2Path, ClassifiesWhiteSpaceAsTheStreamSkipsIt) {
  if (!processorRunsAvx2Path()) GTEST_SKIP() << "this processor lacks AVX2";
  testing_support::expectWhiteSpaceOfEveryByte<32>(avx2::whiteSpaceMaskOf);
}

// A blank, then `text`: where the path may start.
std::string afterABlank(const std::string& text) {
  std::string spaced = " ";
  spaced += text;
  return spaced;
}

// The ints of `text` as std::istream reads them, up to the first it does
// not, and where it stands after each.
struct StreamRead {
  std::vector<int> values;
  std::vector<std::size_t> after;
};
StreamRead readByStream(const std::string& text) {
  StreamRead read;
  std::istringstream stream(text);
  for (int value; stream >> value;) {
    read.values.push_back(value);
    read.after.push_back(static_cast<std::size_t>(stream.tellg()));
  }
  return read;
}

// A text of common tokens with one that stops the path after `before` of
// them: the path takes `before` and stands after the last of them.
struct StopCase {
  const char* name;
  std::string stopper;  // with what follows it
  // How many tokens of the stopper and after it the path takes before it
  // stops: 0 for a token that stops it, more for one that does not.
  std::size_t beyond;
};

class Avx2FirstStep : public testing::TestWithParam<StopCase> {};

TEST_P(Avx2FirstStep, StopsWhereItsRuleSays) {
  if (!processorRunsAvx2Path()) GTEST_SKIP() << "this processor lacks AVX2";
  const StopCase& c = GetParam();
  // Each stopper at every place in a chunk, and some in the second list.
  for (const std::size_t before : {20u, 300u}) {
    for (std::size_t pad = 0; pad < 64; ++pad) {
      // The blanks after the first token, so that the first chunk has an
      // end: a chunk with none stops the step.
      const std::string text = " 1" + std::string(pad + 1, ' ') +
                               repeated("1 ", static_cast<int>(before) - 1) +
                               c.stopper;
      SCOPED_TRACE(std::to_string(before) + " before it, " +
                   std::to_string(pad + 1) + " blanks after the first");
      const RoomedText data(text);
      const StreamRead stream = readByStream(text);
      const std::size_t expected = before + c.beyond;
      ASSERT_GE(stream.values.size(), expected);
      std::vector<int> to(text.size() + 1, 12345);
      std::size_t taken = 0;
      const char* const stop =
          avx2::takeMany(data.begin(), to.data(), to.size(), taken);
      ASSERT_EQ(taken, expected);
      EXPECT_EQ(
          std::vector<int>(to.begin(),
                           to.begin() + static_cast<std::ptrdiff_t>(taken)),
          std::vector<int>(
              stream.values.begin(),
              stream.values.begin() + static_cast<std::ptrdiff_t>(taken)));
      EXPECT_EQ(to[taken], 12345);
      EXPECT_EQ(static_cast<std::size_t>(stop - data.begin()),
                stream.after[taken - 1]);
    }
  }
}

const StopCase kStopCases[] = {
    {"AByteOfNoKind", "7x 8 9", 0},
    {"ALoneSign", "- 5 6", 0},
    {"ASignBeforeTheSentinel", "-", 0},
    {"ASignBeforeAByteOfNoKind", "+x 5", 0},
    {"ElevenDigits", "12345678901 5", 0},
    {"ElevenDigitsAfterZeros", "00000000001 5", 0},
    {"TenDigits", "1234567890 5 ", 2},
    {"AboveMax", "2147483648 5", 0},
    {"BelowMin", "-2147483649 5", 0},
    {"TheBounds", "2147483647 -2147483648 +0 ", 3},
    {"ATokenAtTheSentinel", "5", 0},
    {"WhiteSpaceOverAWholeChunk", std::string(127, ' ') + "5 6", 0},
    {"AGluedMinusTakenAsTwoInts", "12-5 6 ", 3},
    {"AGluedPlusTakenAsTwoInts", "3+4 6 ", 3},
};

INSTANTIATE_TEST_SUITE_P(Avx2Path, Avx2FirstStep, testing::ValuesIn(kStopCases),
                         testing_support::CaseName());

// Fewer than kManyAtATimeFrom wanted, or a digit where it would start: the
// step takes nothing, and leaves it all to the SSE2 path.
TEST(Avx2Path, FirstStepTakesNothingWhereItCannotStart) {
  if (!processorRunsAvx2Path()) GTEST_SKIP() << "this processor lacks AVX2";
  const RoomedText spaced(afterABlank(repeated("1 ", 100)));
  const RoomedText glued(repeated("1 ", 100));
  int to[100] = {};
  std::size_t taken = 0;
  EXPECT_EQ(
      avx2::takeMany(spaced.begin(), to, avx2::kManyAtATimeFrom - 1, taken),
      spaced.begin());
  EXPECT_EQ(avx2::takeMany(glued.begin(), to, 100, taken), glued.begin());
  EXPECT_EQ(taken, 0u);
  EXPECT_EQ(to[0], 0);
}

// A token out of range at every place among those converted eight at a
// time: the ones before it are taken, by the range fallback, and none of
// it or after it is stored.
TEST(Avx2Path, TakesTheTokensBeforeOneOutOfRange) {
  if (!processorRunsAvx2Path()) GTEST_SKIP() << "this processor lacks AVX2";
  for (const char* outOfRange :
       {"2147483648", "-2147483649", "9999999999", "-9999999999"}) {
    for (int before = 0; before < 40; ++before) {
      SCOPED_TRACE(std::string(outOfRange) + " after " +
                   std::to_string(before));
      const std::string text = afterABlank(repeated("-7 ", before)) +
                               outOfRange + " " + repeated("7 ", 40);
      const RoomedText data(text);
      std::vector<int> to(100, 12345);
      std::size_t taken = 0;
      avx2::takeMany(data.begin(), to.data(), to.size(), taken);
      ASSERT_EQ(taken, static_cast<std::size_t>(before));
      for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(to[i], -7) << i;
      EXPECT_EQ(to[taken], 12345);
      // The same in a segment's two steps, summed.
      std::vector<std::uint32_t> ends(1 + 100 + avx2::kEndsPastTheLast);
      const dynamic_arrays::ListedTokens listed =
          avx2::listSegmentTokens(data.begin(), 100, ends.data() + 1);
      std::int64_t sum = 0;
      std::vector<int> segment(100, 12345);
      const std::size_t converted = avx2::convertSegmentTokens(
          data.begin(), ends.data() + 1, listed.count, listed.anyMinus,
          segment.data(), sum);
      ASSERT_EQ(converted, static_cast<std::size_t>(before));
      EXPECT_EQ(sum, -7 * before);
      EXPECT_EQ(segment[converted], 12345);
    }
  }
}

// A segment's listing stops at a sign right after a digit, where one token
// holds two ints: the end listed at that sign is the stop's own.
TEST(Avx2Path, ListingOfASegmentStopsAtASignAfterADigit) {
  if (!processorRunsAvx2Path()) GTEST_SKIP() << "this processor lacks AVX2";
  for (const char* glued : {"12-5", "3+4"}) {
    for (int before = 0; before < 70; ++before) {
      SCOPED_TRACE(std::string(glued) + " after " + std::to_string(before));
      const std::string tokens = afterABlank(repeated("1 ", before));
      const RoomedText data(tokens + glued + " 6 7");
      std::vector<std::uint32_t> ends(1 + 100 + avx2::kEndsPastTheLast);
      const dynamic_arrays::ListedTokens listed =
          avx2::listSegmentTokens(data.begin(), 100, ends.data() + 1);
      EXPECT_TRUE(listed.stopped);
      const std::size_t sign = tokens.size() + std::strcspn(glued, "+-");
      EXPECT_EQ(listed.stoppedAt, sign);
      ASSERT_EQ(listed.count, static_cast<std::size_t>(before) + 1);
      EXPECT_EQ(ends[listed.count], sign);
      EXPECT_EQ(ends[0], 0u);
    }
  }
}

#endif  // DYNAMIC_ARRAYS_AVX2_PATH

}  // namespace
