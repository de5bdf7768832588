// Runs the built dynamic-arrays binary as a child process, with its standard
// streams connected to the test through pipes or a pseudo-terminal.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/kernel_counts.h"

namespace testing_support {

using namespace std::chrono_literals;

enum class StdoutTo {
  kPipe,
  kDevNull,
  kDevFull,
  kClosed,
  // A pipe whose reading end is closed before the program starts: every
  // write raises SIGPIPE, or fails with EPIPE where that is ignored.
  kBrokenPipe,
  // The file Options::stdoutFile, emptied first.
  kFile,
  // The same open file as standard input (Options::stdinFile, opened for
  // reading and writing), so that the two share one offset.
  kInputFile,
  // The file of standard input (Options::stdinFile) opened again for
  // writing, not emptied, as `1<>file` opens it: the same file, with an
  // offset of its own, from its start.
  kInputFileOpenedAgain,
};

// What the harness keeps of a child's output, at most: a program that never
// stops writing fails its test instead of filling the machine's memory.
inline constexpr std::size_t kMaxOutputKept = std::size_t{64} << 20;

struct Options {
  // Standard input, output and error all on one pseudo-terminal.
  bool terminal = false;
  StdoutTo stdoutTo = StdoutTo::kPipe;
  // Standard input read from this file instead of a pipe, from this offset.
  // A directory is opened as a file would be.
  std::string stdinFile;
  std::uint64_t stdinOffset = 0;
  // No standard input at all: descriptor 0 is closed.
  bool stdinClosed = false;
  // Standard output's file, for StdoutTo::kFile.
  std::string stdoutFile;
  // RLIMIT_AS for the child, in bytes.
  std::optional<rlim_t> addressSpaceLimit;
  // RLIMIT_FSIZE for the child, in bytes; it also gets no core file, so that
  // dying of SIGXFSZ leaves none behind.
  std::optional<rlim_t> fileSizeLimit;
  // Signals the child starts with ignored, as a shell's `trap '' SIGNAL`
  // leaves them; every other starts at its default action.
  std::vector<int> ignoredSignals;
  // Signals the child starts with blocked, as a parent's signal mask passes
  // them on across exec.
  std::vector<int> blockedSignals;
  // The child's ends of the standard input and output pipes in non-blocking
  // mode, as a caller may leave them.
  bool nonBlocking = false;
  // The capacity of the standard output pipe, where the system lets it be
  // set; 0 leaves the default.
  int outputPipeSize = 0;
  // No transparent huge pages for the child, where the system has them: each
  // 4 KiB page it touches then costs a page fault of its own.
  bool noHugePages = false;
  // The child runs on this many of the test's processors, at most, where
  // the system lets it be set (sched_setaffinity is Linux's own).
  std::optional<int> processors;
  // A shared library loaded into the child ahead of all others.
  std::string preload;
  // Variables set in the child's environment, as "NAME=value": each
  // replaces the test's own of that name, but for ASAN_OPTIONS, whose
  // options are added to those already there.
  std::vector<std::string> environment;
  // Standard input from a pipe that already holds all of this, with its
  // writing end closed, before the program starts: every read finds its
  // input at hand. It must fit in a pipe (1 MiB).
  std::optional<std::string> inputInClosedPipe;
};

struct Exit {
  std::string out;  // standard output; on a terminal, the whole screen
  std::string err;
  int exitCode = -1;  // -1 unless the child exited normally
  int signal = 0;     // the signal that ended the child, or 0
  bool timedOut = false;
  long minorFaults = 0;  // page faults served without I/O
  // The system calls that read and that write, and the bytes read and
  // written, as the kernel counted them for the child (Linux's /proc/<pid>/io).
  KernelCounts kernel;
  // With standard input from a file: the file from the offset the child left
  // to its end, that is, what the next reader of the file would get.
  std::string unreadInput;
};

class Child {
 public:
  explicit Child(const Options& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Queues text for standard input; it is written as the child reads it.
  void send(std::string_view text);
  // Ends standard input once the queued text is written: closes the pipe, or
  // types end-of-file (^D) on a terminal.
  void endInput();
  // Stops reading standard output and closes it, as `| head` does.
  void closeOutput();

  // Collects output until `text` has appeared after everything matched by
  // earlier calls; false if it has not within `timeout`.
  bool awaitOutput(std::string_view text,
                   std::chrono::milliseconds timeout = 10s);
  // True if no output at all arrives within `period`.
  bool staysQuiet(std::chrono::milliseconds period);
  // True once the child is asleep, waiting in a system call (as Linux's
  // /proc/<pid>/stat tells), or false if it is not within `timeout`. Output
  // is not collected meanwhile.
  bool awaitAsleep(std::chrono::milliseconds timeout = 10s);

  // Collects all output and reaps the child. A child still
  // running after `timeout` is killed and reported as timed out.
  Exit wait(std::chrono::milliseconds timeout = 60s);

  pid_t pid() const { return pid_; }
  // The capacity of the pipe on the child's standard input, as seen from the
  // test's end, or -1 where it cannot be told.
  int inputPipeCapacity() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Moves data between the test and the child until `done()` holds, the
  // deadline passes, or nothing is left to move. Returns `done()`.
  template <typename Done>
  bool pump(Clock::time_point deadline, Done done);
  // Starts the program on a new pseudo-terminal, for Options::terminal.
  void startAtTerminal(const Options& options, char* const* argv,
                       char* const* envp);
  void closeFd(int& fd);

  pid_t pid_ = -1;
  bool terminal_ = false;
  int inFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int stdinFile_ = -1;  // shares its offset with the child's standard input
  std::string pendingInput_;
  bool endInputWhenSent_ = false;
  std::string out_;
  std::string err_;
  std::size_t matched_ = 0;  // end of what awaitOutput has matched so far
};

// Writes `input` to the child, ends it and returns how the child ended.
Exit run(std::string_view input, const Options& options = {});

// Runs the program with standard input from a file holding `input`, made in
// a scratch directory for the run.
Exit runFromFile(const std::string& input, Options options = {});

}  // namespace testing_support
