// The dialogue with someone who answers each prompt only once it is shown,
// and only once the program waits for it: a person at a terminal, and a
// program on plain pipes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/child.h"
#include "support/named_cases.h"
#include "support/program_text.h"
#include "support/skips.h"

namespace {

using testing_support::Child;
using testing_support::Exit;
using testing_support::kCountPrompt;
using testing_support::kDone;
using testing_support::kEntryPrompt;
using testing_support::Options;
using testing_support::PrintTo;
using namespace std::chrono_literals;

constexpr char kEndOfFile[] = "\x04";  // ^D, typed at a terminal

struct Answer {
  std::string_view prompt;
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

// The whole of what the peer sees. A terminal echoes what is typed, but not
// ^D, and ends every line with \r\n.
std::string screen(const TypedDialogue& d) {
  const std::string newline = d.terminal ? "\r\n" : "\n";
  auto lines = [&](const std::string& text) {
    std::string result;
    for (char c : text) result += c == '\n' ? newline : std::string(1, c);
    return result;
  };
  std::string text = lines(std::string(testing_support::kTitle));
  for (const Answer& answer : d.answers) {
    text += answer.prompt;
    if (d.terminal && answer.typed != std::string(kEndOfFile)) {
      text += lines(answer.typed);
    }
  }
  return text + d.thenAtOnce +
         lines(testing_support::sumLine(d.sum) +
               std::string(testing_support::kHandleLines) + std::string(kDone) +
               "\n");
}

class PromptDrivenPeer : public testing::TestWithParam<TypedDialogue> {};

TEST_P(PromptDrivenPeer, AnswersEachPromptOnceTheProgramWaits) {
  const TypedDialogue& d = GetParam();
  if (d.terminal) {
    if (const char* why = testing_support::whyNoTerminal()) GTEST_SKIP() << why;
  }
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
  ASSERT_TRUE(child.awaitOutput(kDone));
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
  if (const char* why = testing_support::whyNoSystemCallCounts()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(exit.kernel.writeCalls, static_cast<long>(d.answers.size()) +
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
                                  std::string(kEntryPrompt),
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
    testing_support::CaseName());

}  // namespace
