// Holds a white-space classifier of a vector's bytes to std::isspace in the
// "C" locale: every byte in every lane, among bytes that are white space and
// among bytes that are not, so that a lane that looks at its neighbours
// shows too.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

// `maskOf(bytes)`: bit i set where bytes[i] is white space, for kLanes
// bytes.
template <std::size_t kLanes, typename MaskOf>
void expectWhiteSpaceOfEveryByte(MaskOf maskOf) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    const bool white = std::isspace(byte) != 0;
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      for (const char others : {'7', ' '}) {
        char bytes[kLanes];
        std::memset(bytes, others, sizeof bytes);
        bytes[lane] = static_cast<char>(byte);
        const std::uint64_t bits = maskOf(bytes);
        const std::uint64_t all = (std::uint64_t{1} << kLanes) - 1;
        const std::uint64_t rest = all & ~(std::uint64_t{1} << lane);
        EXPECT_EQ((bits >> lane) & 1, white ? 1u : 0u) << "lane " << lane;
        EXPECT_EQ(bits & rest, others == ' ' ? rest : 0u) << "lane " << lane;
        EXPECT_EQ(bits & ~all, 0u) << "lane " << lane;
      }
    }
  }
}

}  // namespace testing_support
