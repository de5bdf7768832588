// What every path knows of a byte: which bytes are white space, as
// `std::istream` skips them in the "C" locale, found one byte at a time;
// and the bias that sets the digits apart from every other byte in one
// signed compare, which the vector paths classify their bytes with.
#pragma once

#include <array>
#include <cstddef>

namespace dynamic_arrays {

// White space: blank, \t, \n, \v, \f and \r.
constexpr bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The same by table, indexed by the byte as unsigned: one load and one
// compare a byte, for the loop before a token.
inline constexpr auto kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = isWhiteSpace(static_cast<char>(c));
  }
  return table;
}();

// The first byte from `p` on that is not white space. A loop, not
// arithmetic: its branches are predicted, so that the load of the token
// does not wait for the loads of the white space.
inline const char* pastWhiteSpace(const char* p) {
  while (kWhiteSpace[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// The first white-space byte in [p, p + reach), or nullptr.
inline const char* firstWhiteSpace(const char* p, std::size_t reach) {
  for (const char* const end = p + reach; p != end; ++p) {
    if (isWhiteSpace(*p)) return p;
  }
  return nullptr;
}

// Subtracting kDigitBias, with wrap-around, maps the digits, and only them,
// to -128..-119: the bytes below kBiasedDigitsEnd, as signed.
inline constexpr char kDigitBias = static_cast<char>('0' ^ 0x80);
inline constexpr char kBiasedDigitsEnd = static_cast<char>(-128 + 10);

}  // namespace dynamic_arrays
