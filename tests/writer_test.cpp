// The writer on its own, in the test's process: what each kind of value
// writes, and which kinds it refuses rather than write them as something
// else.
#include "io/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using dynamic_arrays::endLine;
using dynamic_arrays::Writer;

template <typename T>
concept Writable = requires(Writer& out, T value) {
  out << value;
};

// A bool must not pass for a number, nor wide characters.
static_assert(!Writable<bool>);
static_assert(!Writable<wchar_t>);
static_assert(!Writable<char8_t>);
static_assert(!Writable<unsigned char>);
static_assert(Writable<char>);
static_assert(Writable<unsigned short>);
static_assert(Writable<long long>);
static_assert(Writable<const int*>);

// Writes through a Writer into a pipe, and returns what came out of it.
template <typename Write>
std::string written(Write write) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  {
    // Too large for the stack.
    auto out = std::make_unique<Writer>(fds[1]);
    write(*out);
    out->flush();
  }
  ::close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return text;
}

TEST(Writer, CharactersAsCharacters) {
  EXPECT_EQ(written([](Writer& out) { out << 'x' << '\n'
                                          << ' ' << '0'; }),
            "x\n 0");
}

TEST(Writer, IntegersOfEveryWidthInDecimal) {
  EXPECT_EQ(written([](Writer& out) {
              out << short{-7} << ' ' << 0 << ' '
                  << std::numeric_limits<int>::min() << ' '
                  << std::numeric_limits<std::int64_t>::min() << ' '
                  << std::numeric_limits<std::uint64_t>::max() << ' '
                  << std::uint16_t{65535};
            }),
            "-7 0 -2147483648 -9223372036854775808 18446744073709551615 "
            "65535");
}

TEST(Writer, PointersAndTheEndOfALine) {
  const int* null = nullptr;
  const auto* at = reinterpret_cast<const int*>(std::uintptr_t{0xbeef0});
  EXPECT_EQ(written([&](Writer& out) {
              out << null << endLine << at << endLine << "text" << endLine;
            }),
            "0\n0xbeef0\ntext\n");
}

}  // namespace
