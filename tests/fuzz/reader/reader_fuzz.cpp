// Fuzz target: the reader against std::istringstream >> int. The first bytes
// choose how the text is cut into reads; the rest is the text. Any difference
// in value, state or position aborts with a description of it.
//
// The first byte, c, picks the block size kBlockSizes[c % 16]. If c & 0x40 is
// clear, every read returns a whole block (as from a file). If it is set, the
// next byte k gives (k % 8) + 1 read sizes, one byte each (size = b % block +
// 1), used in turn as a pipe might deliver them.
//
// The corpus in tests/fuzz/reader/corpus holds hand-picked seeds, named for
// what they hold, and found-* inputs: ones on which the fuzzer caught a reader
// that was broken on purpose (a sign at a block's edge, INT_MIN's bound, \v,
// the SSE2 path's length mask, its sign, a token glued to the next), kept
// as regression cases. found-61e9f82b caught a fault of the AVX2 path's as
// it was written: a range test of negative values ORed together.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/reader_check.h"

namespace {

constexpr std::size_t kBlockSizes[16] = {1,  2,  3,  4,  5,  6,   7,    8,
                                         13, 16, 17, 31, 64, 100, 4096, 65536};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  const std::uint8_t mode = next();
  const std::size_t blockSize = kBlockSizes[mode % 16];
  std::vector<std::size_t> reads;
  if (mode & 0x40) {
    const int count = next() % 8 + 1;
    for (int i = 0; i < count; ++i) reads.push_back(next() % blockSize + 1);
  } else {
    reads.push_back(blockSize);
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + at,
                              size - at);
  const std::string difference =
      testing_support::firstDifference(text, blockSize, reads);
  if (!difference.empty()) {
    std::fprintf(stderr, "reader differs from std::istringstream: %s\n",
                 difference.c_str());
    std::abort();
  }
  return 0;
}
