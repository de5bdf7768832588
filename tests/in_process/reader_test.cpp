// The reader on its own, in the test's process: every token case read at
// several block sizes, fed whole and in short reads, and every kind of token
// moved across the edge of a block, each held to std::istringstream after
// every read.
#include "io/input/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "support/interrupt.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/reader_check.h"

namespace {

using dynamic_arrays::Reader;
using testing_support::FeedKind;
using testing_support::firstDifference;
using testing_support::PrintTo;
using testing_support::repeated;

constexpr std::size_t kBlockSizes[] = {
    1, 2, 3, 5, 8, 13, 64, dynamic_arrays::kFileBlockSize};

struct Case {
  std::string name;
  std::string text;
};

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
    {"LongRunEndingLikeAnInt", "1 2 1" + std::string(20, '0') + "5 1"},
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
    // Many tokens a chunk of 64 bytes, and few: the AVX2 path's lists.
    {"ThirtyTwoTokensAChunk", repeated("1 2 3 4 5 6 7 8 ", 12)},
    {"SeventeenTokensAChunk", repeated("12 123 ", 40)},
    {"SixteenTokensAChunk", repeated("123 ", 60)},
    {"NineTokensAChunk", repeated("123456 ", 30)},
    {"EightTokensAChunk", repeated("1234567 ", 30)},
    {"TenDigitsWithSigns", repeated("-2147483648 2147483647 -1000000000 ", 12)},
    {"LinesEndingInCrlf", repeated("-12345\r\n", 30)},
    {"PlusAndMinus", repeated("+7 -8 ", 30)},
    {"GluedSignsAmongMany", repeated("12-3+4 ", 30)},
    // Among many tokens, one that every vector path stops before.
    {"OutOfRangeAmongMany", repeated("1 ", 40) + "2147483648 " +
                                repeated("2 ", 40) + "-2147483649 " +
                                repeated("-3 ", 40)},
    {"OutOfRangeSecondInAChunk", "1 7 2147483648" + std::string(60, ' ') + "3"},
    // Out of range among negative numbers, which share the AVX2 path's
    // range test with it.
    {"BelowMinAmongNegatives",
     repeated("-1 -2 ", 10) + "-2147483649 " + repeated("-3 ", 20)},
    {"AboveMaxAmongNegatives",
     repeated("-1 -2 ", 10) + "-4 2147483648 " + repeated("-3 ", 20)},
    {"OutOfRangeSixthInAChunk",
     "1 2 3 4 5 6 -2147483649" + std::string(60, ' ') + "3"},
    {"ElevenDigitsAmongMany",
     repeated("1 ", 40) + "00000000001 12345678901 " + repeated("2 ", 40)},
    {"JunkAmongMany", repeated("1 ", 40) + "5x " + repeated("2 ", 40)},
    {"WhiteSpaceLongerThanAChunk", repeated("5 ", 30) + std::string(150, ' ') +
                                       repeated("6\n", 30) +
                                       std::string(70, '\t') + "7"},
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
    constexpr std::size_t kReadSizes[] = {1, 3, 2, 7, 1, 1, 5, 11, 4};
    for (const std::size_t size : kReadSizes) {
      reads.push_back(std::min(size, blockSize));
    }
    EXPECT_EQ(firstDifference(GetParam().text, blockSize, reads), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderMatchesStream, testing::ValuesIn(kCases),
                         testing_support::CaseName());

// The bytes next to the digits in ASCII, '/' and ':', and next to the signs,
// '*', ',' and '.': a test of a range that is one too wide takes them for
// digits or signs. Each where a token starts, after a sign, and after digits
// that each path reads: 1 digit and 10 on the SSE2 path, 12 with leading
// zeros on the exact one.
std::vector<Case> bytesBesideDigitsAndSigns() {
  std::vector<Case> cases;
  const std::pair<char, const char*> kBytes[] = {{'/', "Slash"},
                                                 {':', "Colon"},
                                                 {'*', "Star"},
                                                 {',', "Comma"},
                                                 {'.', "Dot"}};
  const std::pair<const char*, const char*> kBefore[] = {
      {"", "First"},
      {"+", "AfterPlus"},
      {"-", "AfterMinus"},
      {"1", "AfterADigit"},
      {"1234567890", "AfterTenDigits"},
      {"000000000001", "AfterZeroPaddedDigits"}};
  for (const auto& [byte, byteName] : kBytes) {
    for (const auto& [before, where] : kBefore) {
      cases.push_back(
          {std::string(byteName) + where, std::string(before) + byte + "5 7"});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(BytesBesideDigitsAndSigns, ReaderMatchesStream,
                         testing::ValuesIn(bytesBesideDigitsAndSigns()),
                         testing_support::CaseName());

// A token of every kind the reader meets, hand-picked: signs alone and
// before digits, the bounds and one past them, leading zeros, junk.
std::vector<std::string> tokenKinds() {
  return {"-5",    "+5", "-",  "+",   "2147483647", "-2147483648", "2147483648",
          "00012", "x",  "-x", "12x", "1:5",        "+/5",         ",5"};
}

// Tokens of every length from 1 to 11 characters, unsigned and signed: the
// SSE2 path takes the common ones, and must hand every other (too long, out
// of range) to the exact reading.
std::vector<std::string> tokensOfEveryLength() {
  std::vector<std::string> tokens;
  for (const char* run : {"98765432109", "21474836480", "00000000007"}) {
    for (std::size_t length = 1; length <= 11; ++length) {
      for (const char* sign : {"", "+", "-"}) {
        // Appended a piece at a time: GCC 12 warns falsely (-Wrestrict) on
        // some concatenations of short strings.
        std::string token(sign);
        token.append(run, length);
        tokens.push_back(token);
      }
    }
  }
  return tokens;
}

const std::vector<std::string> kEverySeparator = {" ",   "\n", "\r\n",
                                                  " \n", "-",  "x"};

// Each token, twice after a separator, moved one byte at a time across the
// end of a block: the text is `7`, then (separator, token) twice, then ` 5`,
// starting at each of `starts` offsets. In blocks of a size chosen by the
// test, fed on packets, or in the reader's own blocks from a file or a pipe,
// of the size the reader chooses for each.
struct EdgeSweep {
  const char* name;
  std::variant<std::size_t, FeedKind> blocks;
  std::vector<std::string> tokens;
  std::vector<std::string> separators;
  std::size_t starts;  // the text starts at each offset from the block's end
};

class TokensAcrossABlockEdge : public testing::TestWithParam<EdgeSweep> {};

TEST_P(TokensAcrossABlockEdge, MatchStream) {
  const EdgeSweep& sweep = GetParam();
  const std::size_t* blockSize = std::get_if<std::size_t>(&sweep.blocks);
  const std::size_t block =
      blockSize != nullptr ? *blockSize
      : std::get<FeedKind>(sweep.blocks) == FeedKind::kFile
          ? dynamic_arrays::kFileBlockSize
          : dynamic_arrays::kPipeBlockSize;
  ASSERT_GE(block, sweep.starts);
  for (const std::string& token : sweep.tokens) {
    for (const std::string& separator : sweep.separators) {
      std::string body(1, '7');
      for (int twice = 0; twice < 2; ++twice) body.append(separator) += token;
      body.append(" 5");
      for (std::size_t back = 1; back <= sweep.starts; ++back) {
        std::string text(block - back, ' ');
        text += body;
        const std::string difference =
            blockSize != nullptr
                ? firstDifference(text, *blockSize,
                                  std::vector<std::size_t>{*blockSize})
                : firstDifference(text, std::get<FeedKind>(sweep.blocks));
        EXPECT_EQ(difference, "") << testing::PrintToString(body) << " " << back
                                  << " bytes before the end of a block";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, TokensAcrossABlockEdge,
    testing::Values(EdgeSweep{"EveryKindInBlocksOf16", std::size_t{16},
                              tokenKinds(), kEverySeparator, 16},
                    EdgeSweep{"EveryLengthInBlocksOf32", std::size_t{32},
                              tokensOfEveryLength(), kEverySeparator, 32},
                    EdgeSweep{"EveryKindInTheReadersBlocksFromAFile",
                              FeedKind::kFile,
                              tokenKinds(),
                              {" ", "\r\n"},
                              24},
                    EdgeSweep{"EveryKindInTheReadersBlocksFromAPipe",
                              FeedKind::kPipe,
                              tokenKinds(),
                              {" "},
                              24}),
    testing_support::CaseName());

// The AVX2 path reads 64 bytes a step, from where it starts on: each token
// that may end or stop a step, and a sign before it or glued after it,
// moved one byte at a time across the end of the first chunk (after white
// space) and of later ones (after tokens of four bytes), from a file, in
// each way of reading.
std::vector<std::string> tokensAtAChunkEdge() {
  std::vector<std::string> tokens = tokenKinds();
  for (const char* token : {"1", "-1", "1234567890", "-2147483649",
                            "00000000007", "12345678901", "0000000000000"}) {
    tokens.emplace_back(token);
  }
  return tokens;
}

TEST(TokensAcrossAChunkEdge, MatchStream) {
  for (const std::string& token : tokensAtAChunkEdge()) {
    for (const char* after : {" ", "-", "\r\n"}) {
      std::string tail = token;
      tail.append(after).append(repeated("12 ", 30));
      for (std::size_t offset = 0; offset <= 80; ++offset) {
        std::string afterWhiteSpace = "1";
        afterWhiteSpace.append(offset, ' ').append(tail);
        EXPECT_EQ(firstDifference(afterWhiteSpace, FeedKind::kFile), "")
            << testing::PrintToString(afterWhiteSpace);
      }
      for (std::size_t tokens = 0; tokens <= 20; ++tokens) {
        std::string afterTokens = "1 ";
        afterTokens.append(std::string(tokens % 4, ' '))
            .append(repeated("123 ", static_cast<int>(tokens)))
            .append(tail);
        EXPECT_EQ(firstDifference(afterTokens, FeedKind::kFile), "")
            << testing::PrintToString(afterTokens);
      }
    }
  }
}

// The AVX2 path keeps the bytes from one token's end to the next, up to 127
// of them: from an end at a chunk's first byte to one at the last byte of
// the chunk after. Two ends about that far apart, the first about a chunk
// from the start, wherever the path starts.
TEST(TokensFarApart, MatchStream) {
  for (std::size_t first = 58; first <= 64; ++first) {
    for (std::size_t apart = 122; apart <= 128; ++apart) {
      for (const char* sign : {"", "-"}) {
        const std::string text = "1 2" + std::string(first, ' ') + "7" +
                                 std::string(apart, ' ') + sign + "8 " +
                                 repeated("-9 ", 20);
        EXPECT_EQ(firstDifference(text, FeedKind::kFile), "")
            << testing::PrintToString(text);
      }
    }
  }
}

// A block size given to the block input holds on every descriptor, files and
// pipes too, which would otherwise choose their own: the tests above reach
// block edges a few bytes into a text only through it.
class BlockInputOfAGivenSize : public testing::TestWithParam<FeedKind> {};

TEST_P(BlockInputOfAGivenSize, ReadsBlocksOfThatSize) {
  const std::string text = repeated("12345 ", 10);
  const auto feed = testing_support::Feed::of(GetParam(), text);
  const auto in =
      std::make_unique<dynamic_arrays::BlockInput<>>(feed.fd(), std::size_t{7});
  std::string read;
  while (in->refill()) {
    const auto size = static_cast<std::size_t>(in->end() - in->next());
    EXPECT_EQ(size, std::min<std::size_t>(7, text.size() - read.size()));
    read.append(in->next(), size);
    in->consumeTo(in->end());
  }
  EXPECT_EQ(read, text);
}

INSTANTIATE_TEST_SUITE_P(Reader, BlockInputOfAGivenSize,
                         testing::Values(FeedKind::kFile, FeedKind::kPipe),
                         [](const testing::TestParamInfo<FeedKind>& kind) {
                           return kind.param == FeedKind::kFile ? "FromAFile"
                                                                : "FromAPipe";
                         });

// The ints at hand are the ones the block holds: readAtHand never reads, so
// it comes back at once from a pipe whose writer is still there, and leaves
// a token that reaches the end of the block to operator>>, which reads the
// rest of it.
TEST(ReaderAtHand, TakesWhatTheBlockHoldsWithoutReading) {
  if (!dynamic_arrays::kParsesCommonTokens) {
    GTEST_SKIP() << "built with the exact reading alone, which reads every int "
                    "with operator>>: none is read at hand";
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "7 1 -2 3", 8), 8);
  const auto reader = std::make_unique<Reader>(fds[0]);
  int count = 0;
  *reader >> count;
  int entries[10] = {};
  EXPECT_EQ(reader->readAtHand(entries, 10), 2u);
  EXPECT_EQ(entries[0], 1);
  EXPECT_EQ(entries[1], -2);
  EXPECT_EQ(entries[2], 0);
  EXPECT_EQ(reader->consumed(), 6u);
  EXPECT_EQ(::write(fds[1], "4 5", 3), 3);
  ::close(fds[1]);
  int split = 0;
  *reader >> split;
  EXPECT_EQ(split, 34);
  EXPECT_EQ(reader->readAtHand(entries, 10), 0u);
  int last = 0;
  *reader >> last;
  EXPECT_EQ(last, 5);
  EXPECT_TRUE(reader->ended());
  EXPECT_EQ(reader->readAtHand(entries, 10), 0u);
  ::close(fds[0]);
}

// A signal handled without SA_RESTART interrupts a read that waits for
// input (EINTR), or, on a descriptor left non-blocking, the poll(2) that
// waits for it: the reader waits or reads again, and takes the input that
// comes after, rather than end there.
class ReaderOnASignal : public testing::TestWithParam<bool> {};

TEST_P(ReaderOnASignal, ReadsOnAfterAnInterruptedWait) {
  if (const char* why = testing_support::whyNoInterruptingSignal()) {
    GTEST_SKIP() << why;
  }
  const bool nonBlocking = GetParam();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  if (nonBlocking) ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const testing_support::InterruptingSignal signal;
  const pthread_t self = ::pthread_self();
  const pid_t tid = testing_support::threadId();
  bool interrupted = false;
  std::thread peer([&] {
    interrupted = testing_support::interruptWaitingCall(self, tid);
    EXPECT_EQ(::write(fds[1], "42 7", 4), 4);
    ::close(fds[1]);
  });
  const auto reader = std::make_unique<Reader>(fds[0]);
  int first = 0;
  int second = 0;
  *reader >> first >> second;
  peer.join();
  ::close(fds[0]);
  ASSERT_TRUE(interrupted) << "the wait was not interrupted";
  EXPECT_EQ(first, 42);
  EXPECT_EQ(second, 7);
  EXPECT_FALSE(reader->failed());
  EXPECT_EQ(reader->readError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderOnASignal, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& wait) {
                           return wait.param ? "InPoll" : "InRead";
                         });

}  // namespace
