// BASELINE, not the program: the textbook form of the dialogue, with std::cin
// tied to std::cout and both synchronised with C stdio. The benchmark runs it
// for comparison; its output on valid input matches the program's byte for
// byte.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>

#include "dialogue_texts.h"

namespace texts = dynamic_arrays::texts;

int main() {
  std::cout << texts::kTitle;
  std::cout << texts::kCountQuestion;
  int totalNumbers = 0;
  std::cin >> totalNumbers;

  std::unique_ptr<int[]> myArray;
  if (totalNumbers > 0) {
    myArray = std::make_unique<int[]>(static_cast<std::size_t>(totalNumbers));
  }
  for (int i = 0; i < totalNumbers; ++i) {
    std::cout << texts::kEntryPrompt;
    int tmp = 0;
    std::cin >> tmp;
    myArray.get()[i] = tmp;
  }

  std::int64_t sum = 0;
  for (int i = 0; i < totalNumbers; ++i) sum += myArray.get()[i];
  std::cout << texts::kSumIs << sum << std::endl;

  myArray.reset();
  std::cout << texts::kAfterDelete << myArray.get() << std::endl;
  myArray = nullptr;
  std::cout << texts::kAsNullptr << myArray.get() << std::endl;
  std::cout << texts::kDone << std::endl;
  return 0;
}
