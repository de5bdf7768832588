// BASELINE, not the program: what a bare parser costs. It reads standard
// input with read(2) in large blocks, parses digits a byte at a time without
// any checks, and copies the prompts into a large output buffer; there is no
// array. Its output on valid input matches the program's byte for byte. The
// benchmark calls it the parsing floor.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

// The program's own formatter, which needs no C++ runtime library: like the
// program, this baseline loads none, so that neither pays for loading one.
#include "dialogue_texts.h"
#include "io/output/digits.h"

namespace {

namespace texts = dynamic_arrays::texts;

char input[1 << 20];
char output[1 << 20];
std::size_t used = 0;

void flush() {
  for (std::size_t done = 0; done < used;) {
    const ssize_t n = ::write(STDOUT_FILENO, output + done, used - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  used = 0;
}

void put(const char* text, std::size_t size) {
  if (used + size > sizeof output) flush();
  std::memcpy(output + used, text, size);
  used += size;
}

void put(const char* text) { put(text, std::strlen(text)); }

constexpr const char (&kPrompt)[sizeof texts::kEntryPrompt] =
    texts::kEntryPrompt;

}  // namespace

int main() {
  put(texts::kTitle);
  put(texts::kCountQuestion);

  std::int64_t count = -1;  // not read yet
  std::int64_t entries = 0;
  std::int64_t sum = 0;
  std::int64_t value = 0;
  bool negative = false;
  bool inNumber = false;
  auto take = [&] {
    const std::int64_t number = negative ? -value : value;
    if (count < 0) {
      count = number;
    } else if (entries < count) {
      put(kPrompt, sizeof kPrompt - 1);
      sum += number;
      ++entries;
    }
    value = 0;
    negative = inNumber = false;
  };

  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, input, sizeof input);
    if (n <= 0) break;
    for (const char* p = input; p < input + n; ++p) {
      const unsigned digit = static_cast<unsigned char>(*p) - '0';
      if (digit < 10) {
        value = value * 10 + digit;
        inNumber = true;
      } else if (*p == '-') {
        negative = true;
      } else if (inNumber) {
        take();
      }
    }
  }
  if (inNumber) take();
  for (; entries < count; ++entries) put(kPrompt, sizeof kPrompt - 1);

  put(texts::kSumIs);
  const std::string_view sumText = dynamic_arrays::Digits(sum).text();
  put(sumText.data(), sumText.size());
  put("\n");
  put(texts::kAfterDelete);
  put("0\n");
  put(texts::kAsNullptr);
  put("0\n");
  put(texts::kDone);
  put("\n");
  flush();
  return 0;
}
