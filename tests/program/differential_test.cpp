// Seeded random inputs, fed to the program and to a model of the dialogue
// built on `std::istringstream >> int`: the two outputs must match byte for
// byte. The inputs mix ordinary numbers, the bounds and one past them, long
// runs of digits, signs, junk, every white-space character and inputs cut at
// any point; the large ones put numbers across the program's input blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "support/byte_difference.h"
#include "support/child.h"
#include "support/program_text.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::dialogue;
using testing_support::Exit;
using testing_support::Options;
using testing_support::run;
using testing_support::whereBytesDiffer;

// What the dialogue makes of `input`, read with the standard streams.
struct Model {
  int prompts = 0;
  std::int64_t sum = 0;
};

Model readAsStandardStreams(const std::string& input) {
  std::istringstream in(input);
  int totalNumbers = 0;
  in >> totalNumbers;
  Model model;
  // Inputs are made with small counts; a huge one is a fault of the maker.
  if (totalNumbers > 1'000'000) return {totalNumbers, 0};
  for (int i = 0; i < totalNumbers; ++i) {
    int tmp = 0;
    in >> tmp;
    model.sum += tmp;
  }
  model.prompts = std::max(totalNumbers, 0);
  return model;
}

class InputMaker {
 public:
  explicit InputMaker(std::uint64_t seed) : random_(seed) {}

  // A count of at most `maxCount` (or a token that reads as 0), then about
  // that many tokens. One token in `failOdds` fails the input: junk, a number
  // out of range, or two numbers written together. All others are in range,
  // so a large input with long odds is read to its end.
  std::string make(int maxCount, int failOdds) {
    failOdds_ = failOdds;
    std::string input = space(true);
    const int count = between(0, maxCount);
    switch (between(0, 9)) {
      case 0:
        input += '+';
        input += std::to_string(count);
        break;
      case 1:
        input.append(static_cast<std::size_t>(between(1, 30)), '0');
        input += std::to_string(count);
        break;
      case 2:
        input += '-';
        input += std::to_string(between(0, 100));
        break;
      case 3:  // junk; a count out of range upward would be 2^31 - 1
        input += "x";
        break;
      default:
        input += std::to_string(count);
    }
    // Never joined to what follows: the count stays small.
    input += ' ';
    const int tokens = count + between(-3, 3);
    for (int i = 0; i < tokens; ++i) {
      input += space(false);
      input += fails() ? failing() : number();
    }
    input += space(true);
    if (between(0, 4) == 0)
      input.resize(
          static_cast<std::size_t>(between(0, static_cast<int>(input.size()))));
    return input;
  }

 private:
  int between(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
  }
  bool fails() { return between(1, failOdds_) == 1; }

  // Usually one or two white-space characters. Rarely none, which joins two
  // tokens into one.
  std::string space(bool mayBeLong) {
    static constexpr char kSpace[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    int length = fails() ? 0 : between(1, 2);
    if (mayBeLong && between(0, 3) == 0) length = between(0, 300);
    std::string text;
    for (int i = 0; i < length; ++i) text += kSpace[between(0, 5)];
    return text;
  }

  // A number in range, in one of the forms the reader must accept.
  std::string number() {
    static const char* const kBounds[] = {
        "2147483647", "-2147483648", "+2147483647", "0", "-0", "+0"};
    // Built a character at a time: GCC 12 warns falsely (-Wrestrict) when a
    // short literal is copied into a string here.
    std::string text;
    const int sign = between(0, 9);
    if (sign == 0) text += '-';
    if (sign == 1) text += '+';
    switch (between(0, 19)) {
      case 0:
        return kBounds[between(0, std::size(kBounds) - 1)];
      case 1:  // leading zeros, now and then enough to span an input block
        text.append(static_cast<std::size_t>(
                        between(0, 300) ? between(1, 40) : between(1, 70000)),
                    '0');
        text += std::to_string(between(0, 99999));
        return text;
      case 2:
      case 3:
      case 4:
        text += std::to_string(between(0, 999));
        return text;
      default:
        return std::to_string(
            std::uniform_int_distribution<std::int32_t>()(random_));
    }
  }

  // A token that fails the input: not a number, or out of range.
  std::string failing() {
    static const char* const kTokens[] = {
        "x",          "abc",         "-",          "+",
        "+-5",        "--5",         ".5",         "\xff",
        "2147483648", "-2147483649", "4294967296", "18446744073709551616"};
    switch (between(0, 9)) {
      case 0:
        return std::string(1, '\0');
      case 1: {  // a long run of digits
        std::string digits(1, char('1' + between(0, 8)));
        const int length = between(10, between(0, 3) ? 40 : 5000);
        for (int k = 0; k < length; ++k) digits += char('0' + between(0, 9));
        return digits;
      }
      default:
        return kTokens[between(0, std::size(kTokens) - 1)];
    }
  }

  std::mt19937_64 random_;
  int failOdds_ = 1;
};

// Runs the program on `input` and compares its output with the model's.
testing::AssertionResult matchesModel(const std::string& input,
                                      const Options& options = {}) {
  const Model model = readAsStandardStreams(input);
  if (model.prompts > 1'000'000) {
    return testing::AssertionFailure() << "count too large: " << model.prompts;
  }
  const std::string expected = dialogue(model.prompts, model.sum);
  const Exit exit = run(options.stdinFile.empty() ? input : "", options);
  if (exit.exitCode != 0 || !exit.err.empty()) {
    return testing::AssertionFailure()
           << "exit " << exit.exitCode << ", stderr: " << exit.err;
  }
  if (exit.out == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "output differs at " << whereBytesDiffer(exit.out, expected)
         << (input.size() < 2000 ? "\n  input: " + testing::PrintToString(input)
                                 : std::string());
}

TEST(Differential, SmallInputsMatchStandardStreams) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    InputMaker maker(seed);
    const std::string input = maker.make(40, 10);
    ASSERT_TRUE(matchesModel(input)) << "seed " << seed;
  }
}

TEST(Differential, LargeInputsFromPipeAndFileMatchStandardStreams) {
  const testing_support::ScratchDir dir;
  for (std::uint64_t seed = 1001; seed <= 1016; ++seed) {
    InputMaker maker(seed);
    const std::string input = maker.make(60000, 100000);
    Options options;
    if (seed % 2 == 0) options.stdinFile = dir.write("input", input);
    ASSERT_TRUE(matchesModel(input, options))
        << "seed " << seed << (seed % 2 == 0 ? ", from a file" : ", piped");
  }
}

}  // namespace
