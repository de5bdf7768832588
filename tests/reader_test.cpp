// The reader on its own, in the test's process: every token case read at
// several block sizes, fed whole and in short reads, and held to
// std::istringstream after every read.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "buffered_io.h"
#include "child.h"
#include "reader_check.h"

namespace {

using testing_support::firstDifference;
using testing_support::repeated;

constexpr std::size_t kBlockSizes[] = {
    1, 2, 3, 5, 8, 13, 64, dynamic_arrays::Input::kBlockSize};

struct Case {
  const char* name;
  std::string text;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"Empty", ""},
    {"OnlyWhiteSpace", " \t\n\v\f\r"},
    {"Numbers", "3 4 5 6"},
    {"EveryWhiteSpaceBetween", " \t\n\v\f\r1 \t\n\v\f\r-2\r\n3\v4\f5\t"},
    {"NoWhiteSpaceAfterLast", "7"},
    {"Bounds", "2147483647 -2147483648 +2147483647"},
    {"AboveMax", "2147483648 1"},
    {"BelowMin", "-2147483649 1"},
    {"FarOutOfRange", "18446744073709551616 99999999999999999999999 1"},
    {"LongRunOfDigits", std::string(300, '7') + " 1"},
    {"LongRunOfZeros", std::string(300, '0') + "42 -" + std::string(200, '0')},
    {"ZerosThenTooManyDigits", "00000000002147483648"},
    {"ZerosThenMax", "000000000000002147483647 -0000000000002147483648"},
    {"SignedZeros", "-0 +0 0"},
    {"LoneMinusBeforeSpace", "2 - 5"},
    {"LonePlusAtEnd", "2 +"},
    {"LoneMinusAtEnd", "2 -"},
    {"DoubleSign", "+-5"},
    {"MinusMinus", "--5"},
    {"JunkFirst", "abc 1 2"},
    {"JunkAfterDigits", "5x 7"},
    {"GluedSigns", "12-3 4+5"},
    {"DecimalPoint", "1.5"},
    {"Hex", "0x10"},
    {"NulByte", std::string("1 \0 2", 5)},
    {"NulAfterDigits", std::string("12\0", 3)},
    {"HighBytes", "1 \xff\x80 2"},
    {"HighByteAfterDigits", "3\xa0"},
    {"ManyNumbers", repeated("-2147483648 2147483647 0 -1 +12 ", 40)},
};

class ReaderMatchesStream : public testing::TestWithParam<Case> {};

TEST_P(ReaderMatchesStream, FedWholeAtEveryBlockSize) {
  for (std::size_t blockSize : kBlockSizes) {
    const std::size_t whole[] = {blockSize};
    EXPECT_EQ(firstDifference(GetParam().text, blockSize, whole), "");
  }
}

TEST_P(ReaderMatchesStream, FedInShortReadsAtEveryBlockSize) {
  for (std::size_t blockSize : kBlockSizes) {
    // Reads of varied lengths, as a pipe delivers them, none longer than
    // the block.
    std::vector<std::size_t> reads;
    for (std::size_t size : {1, 3, 2, 7, 1, 1, 5, 11, 4}) {
      reads.push_back(std::min(size, blockSize));
    }
    EXPECT_EQ(firstDifference(GetParam().text, blockSize, reads), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderMatchesStream, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Every token type at every offset from a block's end: the text is shifted
// one byte at a time across the edge of a block of 16.
TEST(Reader, TokensAtEveryOffsetFromABlockEdge) {
  const std::string tokens[] = {
      "-5",         "+5",    "-", "+",  "2147483647", "-2147483648",
      "2147483648", "00012", "x", "-x", "12x"};
  for (const std::string& token : tokens) {
    for (std::size_t shift = 0; shift < 20; ++shift) {
      const std::string text = std::string(shift, ' ') + "1 " + token + " 7";
      const std::size_t whole[] = {16};
      EXPECT_EQ(firstDifference(text, 16, whole), "")
          << "token " << token << " after " << shift << " blanks";
    }
  }
}

// Tokens of every length from 1 to 11 characters, unsigned and signed, at
// every offset from the end of a block, after each usual separator: the
// reader's fast path takes the common ones, and must hand every other (too
// long, out of range, running into the block's end, glued to the next) to
// the exact path.
TEST(Reader, TokensOfEveryLengthAtEveryOffsetFromABlockEnd) {
  const std::string digitRuns[] = {"98765432109", "21474836480", "00000000007"};
  for (const std::string& run : digitRuns) {
    for (std::size_t length = 1; length <= run.size(); ++length) {
      for (const char* sign : {"", "+", "-"}) {
        for (const char* separator : {" ", "\n", "\r\n", " \n", "-", "x"}) {
          // Appended a piece at a time: GCC 12 warns falsely (-Wrestrict) on
          // some concatenations of short strings.
          std::string token(sign);
          token.append(run, 0, length);
          std::string body(1, '7');
          for (int twice = 0; twice < 2; ++twice)
            body.append(separator) += token;
          body.append(" 5");
          for (std::size_t shift = 0; shift < 40; ++shift) {
            std::string text(shift, ' ');
            text += body;
            const std::size_t whole[] = {32};
            EXPECT_EQ(firstDifference(text, 32, whole), "")
                << testing::PrintToString(text);
          }
        }
      }
    }
  }
}

// A sign as the last byte of the program's own blocks is still a sign.
TEST(Reader, SignAtTheEndOfTheProgramsBlocks) {
  for (std::size_t block : {dynamic_arrays::Input::kBlockSize,
                            dynamic_arrays::Input::kPipeBlockSize}) {
    // Built in place: GCC 12 warns falsely (-Wrestrict) on the concatenation.
    std::string text(block + 3, ' ');
    text[0] = '2';
    text.replace(block - 1, 4, "-5 7");
    ASSERT_EQ(text[block - 1], '-');
    const std::size_t whole[] = {block};
    EXPECT_EQ(firstDifference(text, block, whole), "") << "block " << block;
  }
}

}  // namespace
