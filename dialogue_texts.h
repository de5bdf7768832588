// The dialogue's texts, as the program writes them: the one copy, which the
// program (main.cpp) and the benchmark's baselines share. The tests keep
// their own copy, to hold the program to.
#pragma once

namespace dynamic_arrays::texts {

inline constexpr char kTitle[] = "Dyanmic Memory: Arrays\n";
inline constexpr char kCountQuestion[] =
    "How many numbers would you like to add? ";
inline constexpr char kEntryPrompt[] = "Enter a number: ";
inline constexpr char kSumIs[] = "The sum is ";
inline constexpr char kAfterDelete[] = " myArray (after delete) == ";
inline constexpr char kAsNullptr[] = " myArray (as nullptr) == ";
inline constexpr char kDone[] = "Done!";

}  // namespace dynamic_arrays::texts
