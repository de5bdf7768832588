// Writes the benchmark's input to standard output: a count, then that many
// numbers drawn uniformly from the whole int range, one a line, from a
// seeded generator, so that the same arguments always give the same bytes.
// With --small first, they are drawn from 0 to 999 instead: short tokens,
// where the cost of each token, not of each digit, decides the speed.
// Their exact sum goes to standard error as "sum N", so that a run too large
// to keep can still be checked.
//
// With PERIOD, only the first PERIOD numbers are drawn, and then written
// over and over: formatting a number costs more than a pipe takes to move
// it, so a fresh number each time would make the generator, not its reader,
// the slowest part of a pipeline of billions.
//
// Usage: bench-generate [--small] COUNT [SEED [PERIOD]]
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// SplitMix64: fast, and every seed gives a full-period sequence.
std::uint64_t next(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

void writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) {
      std::perror("bench-generate: write");
      std::exit(1);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Lines collected in a buffer and written when it fills.
class Lines {
 public:
  ~Lines() { flush(); }
  void put(std::int64_t number) {
    if (sizeof buffer_ - used_ < 24) flush();
    char* end =
        std::to_chars(buffer_ + used_, buffer_ + sizeof buffer_, number).ptr;
    *end++ = '\n';
    used_ = static_cast<std::size_t>(end - buffer_);
  }
  void flush() {
    writeAll(buffer_, used_);
    used_ = 0;
  }

 private:
  char buffer_[1 << 20];
  std::size_t used_ = 0;
};

Lines lines;

}  // namespace

int main(int argc, char** argv) {
  const bool small = argc >= 2 && std::string(argv[1]) == "--small";
  if (small) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr,
                 "usage: bench-generate [--small] COUNT [SEED [PERIOD]]\n");
    return 2;
  }
  const std::int64_t count = std::strtoll(argv[1], nullptr, 10);
  std::uint64_t state = argc >= 3 ? std::strtoull(argv[2], nullptr, 10) : 1;
  const std::int64_t period = std::max<std::int64_t>(
      1, argc == 4 ? std::strtoll(argv[3], nullptr, 10) : count);
  lines.put(count);

  const std::int64_t drawn = std::min(count, period);
  const bool repeats = drawn < count;
  std::vector<std::int32_t> numbers;
  std::int64_t periodSum = 0;
  for (std::int64_t i = 0; i < drawn; ++i) {
    // The 64-bit draw modulo 1000 is uniform within 1 part in 10^16.
    const auto number = small ? static_cast<std::int32_t>(next(state) % 1000)
                              : static_cast<std::int32_t>(next(state));
    periodSum += number;
    lines.put(number);
    if (repeats) numbers.push_back(number);
  }
  std::int64_t sum = periodSum;

  if (repeats) {
    lines.flush();
    std::string text;
    for (std::int32_t number : numbers) text += std::to_string(number) + '\n';
    std::int64_t left = count - drawn;
    for (; left >= drawn; left -= drawn) {
      writeAll(text.data(), text.size());
      sum += periodSum;
    }
    for (std::int64_t i = 0; i < left; ++i) {
      sum += numbers[static_cast<std::size_t>(i)];
      lines.put(numbers[static_cast<std::size_t>(i)]);
    }
  }
  lines.flush();
  std::fprintf(stderr, "sum %lld\n", static_cast<long long>(sum));
  return 0;
}
