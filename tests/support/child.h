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

namespace testing_support {

using namespace std::chrono_literals;

// True where the program, built for another machine, runs under an emulator
// (qemu-user), which applies no address-space limit, refuses
// PR_SET_THP_DISABLE, and cannot load a library into the program before it.
#ifdef DYNAMIC_ARRAYS_EMULATOR
inline constexpr bool kUnderEmulation = true;
#else
inline constexpr bool kUnderEmulation = false;
#endif

enum class StdoutTo { kPipe, kDevNull, kDevFull, kClosed };

struct Options {
  // Standard input, output and error all on one pseudo-terminal.
  bool terminal = false;
  StdoutTo stdoutTo = StdoutTo::kPipe;
  // Standard input read from this file instead of a pipe, from this offset.
  std::string stdinFile;
  std::uint64_t stdinOffset = 0;
  // RLIMIT_AS for the child, in bytes.
  std::optional<rlim_t> addressSpaceLimit;
  // The child's ends of the standard input and output pipes in non-blocking
  // mode, as a caller may leave them.
  bool nonBlocking = false;
  // The capacity of the standard output pipe, where the system lets it be
  // set; 0 leaves the default.
  int outputPipeSize = 0;
  // No transparent huge pages for the child, where the system has them: each
  // 4 KiB page it touches then costs a page fault of its own.
  bool noHugePages = false;
  // A shared library loaded into the child ahead of all others.
  std::string preload;
  // Variables added to the child's environment, as "NAME=value".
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
  // The system calls that read and that write, and the bytes written, as the
  // kernel counted them for the child (Linux's /proc/<pid>/io); -1 where the
  // system does not count them.
  long readCalls = -1;
  long writeCalls = -1;
  long long bytesWritten = -1;
  // With standard input from a file: the file from the offset the child left
  // to its end, that is, what the next reader of the file would get.
  std::string unreadInput;
};

// A fresh directory under the test's temporary directory, removed with all
// that is in it when this goes away. Each has its own name, so that runs of
// the suite at the same time do not meet.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes `contents` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, std::string_view contents) const;
  // The same, with `contents` at `offset` and a hole before it, which takes
  // no room on the disk.
  std::string writeAt(const std::string& name, std::uint64_t offset,
                      std::string_view contents) const;

 private:
  std::string path_;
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

  // Collects all output and reaps the child. A child still
  // running after `timeout` is killed and reported as timed out.
  Exit wait(std::chrono::milliseconds timeout = 60s);

 private:
  using Clock = std::chrono::steady_clock;
  // Moves data between the test and the child until `done()` holds, the
  // deadline passes, or nothing is left to move. Returns `done()`.
  template <typename Done>
  bool pump(Clock::time_point deadline, Done done);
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

// `text`, `times` times over.
std::string repeated(std::string_view text, int times);

// The output of a whole dialogue: `prompts` entry prompts, then the sum line
// for `sum`, the two handle lines and "Done!".
std::string dialogue(int prompts, long long sum);

}  // namespace testing_support
