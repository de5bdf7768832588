// BASELINE, not the program: the data movement that no run of the dialogue
// can avoid, and nothing else. It reads all of standard input with read(2)
// in the program's block sizes (a pipe enlarged to match, as the program
// does), writes every entry of an array obtained as the program obtains it
// once, sums the array, and writes as many bytes of output as the program.
// It does not parse: only the count, the first token, is read as a number,
// and the entries hold their index and a checksum of the input's bytes. The
// benchmark uses it as the floor the program's own work is measured from.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The program's own block sizes, block and formatter.
#include "io/block_input.h"
#include "io/digits.h"
#include "memory/zeroed_block.h"

namespace {

using dynamic_arrays::Digits;

char input[dynamic_arrays::kMaxBlockSize];

void writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n <= 0) std::exit(1);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// The bytes XORed together eight at a time; a loop the compiler vectorizes.
std::uint64_t xorOfBytes(const char* data, std::size_t size) {
  std::uint64_t words = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    words ^= word;
  }
  for (; i < size; ++i) words ^= static_cast<unsigned char>(data[i]);
  return words;
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

}  // namespace

int main() {
  struct stat status;
  const std::size_t blockSize = dynamic_arrays::blockSizeEnlargingPipe(
      STDIN_FILENO,
      ::fstat(STDIN_FILENO, &status) == 0 && S_ISFIFO(status.st_mode));

  // The count: the digits at the very start of the input. Every byte is
  // then loaded once more, while its block is fresh in the cache, into a
  // checksum that the entries hold: a program must look at each byte.
  std::int64_t count = 0;
  bool countDone = false;
  std::uint64_t checksum = 0;
  for (ssize_t n; (n = ::read(STDIN_FILENO, input, blockSize)) > 0;) {
    for (ssize_t i = 0; i < n && !countDone; ++i) {
      const unsigned digit = static_cast<unsigned char>(input[i]) - '0';
      if (digit < 10) {
        count = count * 10 + digit;
      } else {
        countDone = true;
      }
    }
    checksum ^= xorOfBytes(input, static_cast<std::size_t>(n));
  }
  if (count > INT32_MAX) count = INT32_MAX;

  dynamic_arrays::ZeroedBlock array;
  if (count > 0) {
    array = dynamic_arrays::obtainZeroedBlock(static_cast<int>(count));
    if (!array) return 1;
  }
  const auto fold = static_cast<int>(checksum ^ (checksum >> 32));
  const std::size_t entries = count > 0 ? static_cast<std::size_t>(count) : 0;
  for (std::size_t i = 0; i < entries; ++i) {
    array[i] = static_cast<int>(i) ^ fold;
  }
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < entries; ++i) sum += array[i];
  array.reset();

  writeText("Dyanmic Memory: Arrays\nHow many numbers would you like to add? ");
  constexpr char kPrompt[] = "Enter a number: ";
  constexpr std::size_t kPromptSize = sizeof kPrompt - 1;
  static char prompts[kPromptSize * 4096];
  for (std::size_t i = 0; i < 4096; ++i) {
    std::memcpy(prompts + i * kPromptSize, kPrompt, kPromptSize);
  }
  for (std::int64_t left = count; left > 0; left -= 4096) {
    writeAll(prompts,
             kPromptSize * static_cast<std::size_t>(left < 4096 ? left : 4096));
  }
  writeText("The sum is ");
  const std::string_view sumText = Digits(sum).text();
  writeAll(sumText.data(), sumText.size());
  writeText(
      "\n myArray (after delete) == 0\n myArray (as nullptr) == 0\nDone!\n");
  return 0;
}
