// Where two byte strings part, told in words, for a test's failure message
// or a fuzz target's report. Without GoogleTest, so that both can use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace testing_support {

// `text` in double quotes, with every byte that is not printable ASCII
// escaped as C would write it.
inline std::string quoted(std::string_view text) {
  std::string result(1, '"');
  for (const char c : text) {
    switch (c) {
      case '\n':
        result += "\\n";
        break;
      case '\r':
        result += "\\r";
        break;
      case '\t':
        result += "\\t";
        break;
      case '"':
        result += "\\\"";
        break;
      case '\\':
        result += "\\\\";
        break;
      default:
        if (c >= ' ' && c <= '~') {
          result += c;
        } else {
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02x",
                        static_cast<unsigned char>(c));
          result += escaped;
        }
    }
  }
  return result += '"';
}

// The first byte where `actual` and `expected` differ, with up to 24 bytes
// before it and 24 from it of each; empty if they are the same.
inline std::string whereBytesDiffer(std::string_view actual,
                                    std::string_view expected) {
  if (actual == expected) return "";
  const auto at =
      static_cast<std::size_t>(std::mismatch(actual.begin(), actual.end(),
                                             expected.begin(), expected.end())
                                   .first -
                               actual.begin());
  const std::size_t from = at - std::min<std::size_t>(at, 24);
  auto around = [&](std::string_view text) {
    return quoted(text.substr(std::min(from, text.size()), at + 24 - from));
  };
  return "byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + " expected (" +
         std::to_string(actual.size()) + " came); from byte " +
         std::to_string(from) + ", came " + around(actual) + ", expected " +
         around(expected);
}

}  // namespace testing_support
