// The dialogue with someone who answers each prompt only once it is shown:
// a person at a terminal, and a program on plain pipes.
#include <gtest/gtest.h>

#include <string>

#include "child.h"

namespace {

using testing_support::Child;
using testing_support::Exit;
using testing_support::Options;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Dyanmic Memory: Arrays";
constexpr char kCountPrompt[] = "How many numbers would you like to add? ";
constexpr char kEntryPrompt[] = "Enter a number: ";

Options onTerminal() {
  Options options;
  options.terminal = true;
  return options;
}

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
#ifndef DYNAMIC_ARRAYS_HAVE_FORKPTY
    GTEST_SKIP() << "no pseudo-terminals (forkpty) on this system";
#endif
  }
};

// Answers `prompt` once it is on screen and the program is waiting.
testing::AssertionResult answerAfterPrompt(Child& child, const char* prompt,
                                           const char* answer) {
  if (!child.awaitOutput(prompt)) {
    return testing::AssertionFailure() << "no prompt: " << prompt;
  }
  if (!child.staysQuiet(50ms)) {
    return testing::AssertionFailure() << "did not wait after: " << prompt;
  }
  child.send(answer);
  return testing::AssertionSuccess();
}

// The sum line and the lines after it, as a terminal shows them.
std::string screenEnding(long long sum) {
  return "The sum is " + std::to_string(sum) +
         "\r\n myArray (after delete) == 0\r\n myArray (as nullptr) == 0\r\n"
         "Done!\r\n";
}

TEST_F(Terminal, SessionAsTyped) {
  Child child(onTerminal());
  ASSERT_TRUE(answerAfterPrompt(child, kCountPrompt, "3\n"));
  ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, "4\n"));
  ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, "-5\n"));
  ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, "60\n"));
  const Exit exit = child.wait(10s);
  // The terminal echoes what is typed and ends every line with \r\n.
  EXPECT_EQ(exit.out, std::string(kTitle) + "\r\n" + kCountPrompt + "3\r\n" +
                          kEntryPrompt + "4\r\n" + kEntryPrompt + "-5\r\n" +
                          kEntryPrompt + "60\r\n" +
                          "The sum is 59\r\n"
                          " myArray (after delete) == 0\r\n"
                          " myArray (as nullptr) == 0\r\n"
                          "Done!\r\n");
  EXPECT_EQ(exit.exitCode, 0);
}

TEST_F(Terminal, PromptsAfterBadEntryComeAtOnce) {
  Child child(onTerminal());
  ASSERT_TRUE(answerAfterPrompt(child, kCountPrompt, "3\n"));
  ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, "2\n"));
  ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, "x\n"));
  // Nothing more is typed: the last prompt and the results follow at once.
  const Exit exit = child.wait(10s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.out, std::string(kTitle) + "\r\n" + kCountPrompt + "3\r\n" +
                          kEntryPrompt + "2\r\n" + kEntryPrompt + "x\r\n" +
                          kEntryPrompt + screenEnding(2));
  EXPECT_EQ(exit.exitCode, 0);
}

TEST_F(Terminal, EndOfFileTypedAtCountPrompt) {
  Child child(onTerminal());
  ASSERT_TRUE(child.awaitOutput(kCountPrompt));
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_EQ(exit.out,
            std::string(kTitle) + "\r\n" + kCountPrompt + screenEnding(0));
  EXPECT_EQ(exit.exitCode, 0);
}

// On a pipe the C library would not flush by itself, so a prompt that is
// not flushed before the program waits leaves both sides waiting.
TEST(PromptDrivenPeer, AnswersEachPromptOnPipes) {
  Child child;
  ASSERT_TRUE(answerAfterPrompt(child, kCountPrompt, "4\n"));
  for (const char* answer : {"10\n", "-20 ", "30\t", "2147483647\n"}) {
    ASSERT_TRUE(answerAfterPrompt(child, kEntryPrompt, answer));
  }
  ASSERT_TRUE(child.awaitOutput("The sum is 2147483667\n"));
  ASSERT_TRUE(child.awaitOutput("Done!\n"));
  child.endInput();
  const Exit exit = child.wait(10s);
  EXPECT_EQ(exit.out, testing_support::dialogue(4, 2147483667LL));
  EXPECT_EQ(exit.err, "");
  EXPECT_EQ(exit.exitCode, 0);
}

}  // namespace
