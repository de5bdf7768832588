// The program's own texts, as it prints them, for the tests to build what
// they expect from: the dialogue's lines and prompts, and the failure line.
// One test spells a whole dialogue out byte for byte instead, so that a
// mistake made here cannot hide one made in the program.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr std::string_view kTitle = "Dyanmic Memory: Arrays\n";
inline constexpr std::string_view kCountPrompt =
    "How many numbers would you like to add? ";
inline constexpr std::string_view kEntryPrompt = "Enter a number: ";
inline constexpr std::string_view kHandleLines =
    " myArray (after delete) == 0\n myArray (as nullptr) == 0\n";
// The last line, without its newline.
inline constexpr std::string_view kDone = "Done!";

// What comes before the first entry prompt: the title and the count's
// prompt, all a run shows where it stops before the entries.
inline const std::string kHead =
    std::string(kTitle) + std::string(kCountPrompt);

// "The sum is <sum>\n".
inline std::string sumLine(long long sum) {
  return "The sum is " + std::to_string(sum) + "\n";
}

// `text`, `times` times over.
inline std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

// The output of a whole dialogue: the title and the count's prompt,
// `prompts` entry prompts, then the sum line for `sum`, the two handle lines
// and "Done!".
inline std::string dialogue(int prompts, long long sum) {
  std::string text = kHead;
  text += repeated(kEntryPrompt, prompts);
  text += sumLine(sum);
  text += kHandleLines;
  text += kDone;
  text += '\n';
  return text;
}

// The line on standard error for a failure of `what` with `error`, as in
// "dynamic-arrays: write error: No space left on device".
inline std::string failureMessage(std::string_view what, int error) {
  return "dynamic-arrays: " + std::string(what) + ": " + std::strerror(error) +
         "\n";
}

// The line on standard error where the array for `count` numbers cannot be
// had.
inline std::string noMemoryMessage(long long count) {
  return "dynamic-arrays: not enough memory for " + std::to_string(count) +
         " numbers\n";
}

}  // namespace testing_support
