// The text of a number: decimal notation for the writer's numbers and the
// fatal messages, hexadecimal digits for its pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dynamic_arrays {

// A number in decimal notation (an optional minus sign, then the digits), or
// an unsigned one in base 16 or 10. Written here rather than with
// std::to_chars, which libc++ 14 keeps in its shared library: the program
// then needs no C++ runtime library at all, with either standard library.
class Digits {
 public:
  explicit Digits(std::int64_t number) {
    // The magnitude in unsigned arithmetic, where even INT64_MIN has one.
    const auto magnitude = static_cast<std::uint64_t>(number);
    put(number < 0 ? 0 - magnitude : magnitude, 10);
    if (number < 0) *--begin_ = '-';
  }
  Digits(std::uint64_t number, unsigned base) { put(number, base); }

  std::string_view text() const {
    return std::string_view(begin_, static_cast<std::size_t>(end() - begin_));
  }

 private:
  const char* end() const { return text_ + sizeof text_; }
  void put(std::uint64_t number, unsigned base) {
    do {
      *--begin_ = "0123456789abcdef"[number % base];
      number /= base;
    } while (number != 0);
  }

  char text_[24];  // a sign and 20 decimal digits, or 16 hexadecimal ones
  char* begin_ = text_ + sizeof text_;
};

}  // namespace dynamic_arrays
