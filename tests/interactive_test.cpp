// The dialogue with someone who answers each prompt only once it is shown,
// and only once the program waits for it: a person at a terminal, and a
// program on plain pipes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/child.h"

namespace {

using testing_support::Child;
using testing_support::Exit;
using testing_support::Options;
using namespace std::chrono_literals;

constexpr char kCountPrompt[] = "How many numbers would you like to add? ";
constexpr char kEntryPrompt[] = "Enter a number: ";
constexpr char kEndOfFile[] = "\x04";  // ^D, typed at a terminal

struct Answer {
  const char* prompt;
  const char* typed;
};

struct TypedDialogue {
  const char* name;
  bool terminal;  // otherwise plain pipes
  std::vector<Answer> answers;
  // What the program writes, unprompted, after the last answer; then the
  // sum line and the lines after it.
  std::string thenAtOnce;
  long long sum;
};

void PrintTo(const TypedDialogue& d, std::ostream* os) { *os << d.name; }

// The whole of what the peer sees. A terminal echoes what is typed, but not
// ^D, and ends every line with \r\n.
std::string screen(const TypedDialogue& d) {
  const std::string newline = d.terminal ? "\r\n" : "\n";
  auto lines = [&](std::string text) {
    std::string result;
    for (char c : text) result += c == '\n' ? newline : std::string(1, c);
    return result;
  };
  std::string text = lines("Dyanmic Memory: Arrays\n");
  for (const Answer& answer : d.answers) {
    text += answer.prompt;
    if (d.terminal && answer.typed != std::string(kEndOfFile)) {
      text += lines(answer.typed);
    }
  }
  return text + d.thenAtOnce +
         lines("The sum is " + std::to_string(d.sum) +
               "\n myArray (after delete) == 0\n myArray (as nullptr) == 0\n"
               "Done!\n");
}

class PromptDrivenPeer : public testing::TestWithParam<TypedDialogue> {};

TEST_P(PromptDrivenPeer, AnswersEachPromptOnceTheProgramWaits) {
  const TypedDialogue& d = GetParam();
#ifndef DYNAMIC_ARRAYS_HAVE_FORKPTY
  if (d.terminal)
    GTEST_SKIP() << "no pseudo-terminals (forkpty) on this system";
#endif
  Options options;
  options.terminal = d.terminal;
  Child child(options);
  for (const Answer& answer : d.answers) {
    ASSERT_TRUE(child.awaitOutput(answer.prompt))
        << "no prompt: " << answer.prompt;
    ASSERT_TRUE(child.staysQuiet(50ms))
        << "did not wait after: " << answer.prompt;
    child.send(answer.typed);
  }
  // Nothing more is typed, and input is not ended: the rest must follow.
  ASSERT_TRUE(child.awaitOutput("Done!"));
  const Exit exit = child.wait(10s);
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.out, screen(d));
  // On a terminal, standard error is on the screen too.
  if (!d.terminal) {
    EXPECT_EQ(exit.err, "");
  }
  EXPECT_EQ(exit.exitCode, 0);
  // As the kernel counted them: one write for each prompt the program
  // waited after, one for the prompts that follow at once, if any, and one
  // for each of the four result lines.
  ASSERT_GE(exit.writeCalls, 0) << "the system does not count system calls";
  EXPECT_EQ(exit.writeCalls, static_cast<long>(d.answers.size()) +
                                 (d.thenAtOnce.empty() ? 0 : 1) + 4);
}

INSTANTIATE_TEST_SUITE_P(
    Interactive, PromptDrivenPeer,
    testing::Values(TypedDialogue{"SessionAtATerminal",
                                  true,
                                  {{kCountPrompt, "3\n"},
                                   {kEntryPrompt, "4\n"},
                                   {kEntryPrompt, "-5\n"},
                                   {kEntryPrompt, "60\n"}},
                                  "",
                                  59},
                    // After the failed read, the last prompt and the results
                    // follow at once.
                    TypedDialogue{"BadEntryAtATerminal",
                                  true,
                                  {{kCountPrompt, "3\n"},
                                   {kEntryPrompt, "2\n"},
                                   {kEntryPrompt, "x\n"}},
                                  kEntryPrompt,
                                  2},
                    TypedDialogue{"EndOfFileTypedAtTheCountPrompt",
                                  true,
                                  {{kCountPrompt, kEndOfFile}},
                                  "",
                                  0},
                    // On a pipe the C library would not flush by itself, so a
                    // prompt that is not flushed before the program waits
                    // leaves both sides waiting.
                    TypedDialogue{"ProgramOnPipes",
                                  false,
                                  {{kCountPrompt, "4\n"},
                                   {kEntryPrompt, "10\n"},
                                   {kEntryPrompt, "-20 "},
                                   {kEntryPrompt, "30\t"},
                                   {kEntryPrompt, "2147483647\n"}},
                                  "",
                                  2147483667LL}),
    [](const auto& info) { return info.param.name; });

}  // namespace
