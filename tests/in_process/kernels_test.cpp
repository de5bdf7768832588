// The kernels that every path has, on each path this processor runs: the
// count of tokens a segmented read rests on, for every byte in every lane;
// and the white-space classifiers of the base paths, each for every byte in
// every lane, held to std::isspace in the "C" locale. The AVX2 path's own
// are avx2_path_test.cpp's.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

#include "io/kernels/bytes.h"
#include "io/kernels/paths.h"
#include "support/roomed_text.h"
#include "support/white_space_check.h"

namespace {

// Counts tokens in `text` on `path`, placed with the paths' room around
// it: junk before it, and a sentinel and junk after it.
std::size_t tokensIn(const std::string& text, char before,
                     const dynamic_arrays::Path& path) {
  const testing_support::RoomedText roomed(text, before, 'x');
  return path.countTokens(roomed.begin(), roomed.end());
}

TEST(Path, CountRunsOfBytesThatAreNotWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t tokens;
  };
  const Case cases[] = {
      {"", 0},
      {" ", 0},
      {"1", 1},
      {"1 2\t3\n4\v5\f6\r7", 7},
      {"  12-5  3+4 1a ", 3},
      {std::string(40, ' ') + "7" + std::string(40, '\n'), 1},
      {std::string(100, '9'), 1},
      {"1 " + std::string(13, ' ') + "2", 2},  // a run starting at byte 16
      {std::string(15, ' ') + "2", 1},         // the last byte of a step
      {std::string(16, ' ') + "2", 1},         // the first of the next
      {std::string(31, ' ') + "2", 1},
      {std::string(32, ' ') + "2", 1},
      {std::string(63, ' ') + "2", 1},   // the last byte of a 64-byte step
      {std::string(64, ' ') + "2", 1},   // the first of the next
      {std::string(63, '7') + " 2", 2},  // a run across a step's end
      {std::string(64, '7') + " 2", 2},
      {std::string(130, '7'), 1},
      {"\x01 \x7f \xff", 3},
  };
  for (const dynamic_arrays::Path* path : dynamic_arrays::runnablePaths()) {
    SCOPED_TRACE(path->name);
    for (const Case& c : cases) {
      for (std::size_t shift = 0; shift < 64; ++shift) {
        const std::string text = std::string(shift, ' ') + c.text;
        SCOPED_TRACE("\"" + text + "\"");
        // The byte before counts as white space, whatever it is.
        EXPECT_EQ(tokensIn(text, ' ', *path), c.tokens);
        EXPECT_EQ(tokensIn(text, '5', *path), c.tokens);
      }
    }
    // Every byte, in every lane of a step, is white space exactly where
    // std::istream skips it: 64 of it, then one more token.
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      SCOPED_TRACE("byte " + std::to_string(byte));
      const std::size_t expected = std::isspace(byte) != 0 ? 1 : 2;
      for (const std::size_t shift : {0u, 1u, 31u, 63u}) {
        const std::string text =
            std::string(shift, ' ') + std::string(64, c) + " 5";
        EXPECT_EQ(tokensIn(text, ' ', *path), expected) << "shift " << shift;
      }
    }
    // Past 255 steps, where the byte-wide counts are added up.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += "1 ";
    EXPECT_EQ(tokensIn(many, ' ', *path), 10000u);
  }
}

TEST(WhiteSpace, ByteByByteAsTheStreamSkipsIt) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    const char c = static_cast<char>(byte);
    const bool white = std::isspace(byte) != 0;
    EXPECT_EQ(dynamic_arrays::isWhiteSpace(c), white);
    EXPECT_EQ(dynamic_arrays::kWhiteSpace[static_cast<unsigned char>(c)],
              white);
    const char text[] = {c, c, '7', '\0'};
    EXPECT_EQ(dynamic_arrays::pastWhiteSpace(text), white ? text + 2 : text);
    EXPECT_EQ(dynamic_arrays::firstWhiteSpace(text, 3), white ? text : nullptr);
  }
}

#ifdef DYNAMIC_ARRAYS_SSE2_CODE
TEST(WhiteSpace, SixteenAtATimeOnSse2AsTheStreamSkipsIt) {
  testing_support::expectWhiteSpaceOfEveryByte<16>([](const char* bytes) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(dynamic_arrays::sse2::whiteSpaceOf(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)))));
  });
}
#endif

}  // namespace
