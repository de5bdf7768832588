#include "support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<pty.h>)
#include <pty.h>
#elif __has_include(<util.h>)
#include <util.h>
#elif __has_include(<libutil.h>)
#include <libutil.h>
#endif
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/kernel_counts.h"
#include "support/scratch_dir.h"
#include "support/system_error.h"

extern char** environ;

namespace testing_support {
namespace {

void setCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

// A new descriptor of the same open file as `fd`, sharing its offset.
int duplicate(int fd) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) failSystemCall("dup");
  return copy;
}

void makePipe(int fds[2]) {
  if (::pipe(fds) != 0) failSystemCall("pipe");
  setCloseOnExec(fds[0]);
  setCloseOnExec(fds[1]);
}

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The program under test: the one built beside the tests, unless
// DYNAMIC_ARRAYS_BINARY names another build of it.
const char* programPath() {
  const char* path = std::getenv("DYNAMIC_ARRAYS_BINARY");
  return path != nullptr && *path != '\0' ? path : DYNAMIC_ARRAYS_BINARY;
}

// The command that runs the program: the program itself, or, for a build for
// another machine, the emulator it was built to run under (its path and
// arguments, separated by '|'), with the program after it.
std::vector<std::string> programCommand() {
  std::vector<std::string> command;
#ifdef DYNAMIC_ARRAYS_EMULATOR
  const std::string_view emulator = DYNAMIC_ARRAYS_EMULATOR;
  for (std::size_t at = 0; at <= emulator.size();) {
    const std::size_t end = std::min(emulator.find('|', at), emulator.size());
    command.emplace_back(emulator.substr(at, end - at));
    at = end + 1;
  }
#endif
  command.emplace_back(programPath());
  return command;
}

// Sets `variable` ("NAME=value") in `variables`, replacing one of the same
// name; ASAN_OPTIONS instead keeps the options already there and adds its
// own after them, so that the options a test needs and those a developer
// runs the suite with both hold.
void setVariable(std::vector<std::string>& variables,
                 const std::string& variable) {
  const std::string name = variable.substr(0, variable.find('=') + 1);
  const auto same = std::find_if(variables.begin(), variables.end(),
                                 [&](const std::string& v) {
                                   return v.compare(0, name.size(), name) == 0;
                                 });
  if (same == variables.end()) {
    variables.push_back(variable);
  } else if (name == "ASAN_OPTIONS=" && same->size() > name.size()) {
    same->append(1, ':').append(variable, name.size());
  } else {
    *same = variable;
  }
}

// The child's environment: the test's own, with the test's variables set
// and `preload` loaded first.
std::vector<std::string> childEnvironment(const Options& options) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) variables.emplace_back(*v);
  for (const std::string& variable : options.environment) {
    setVariable(variables, variable);
  }
  if (!options.preload.empty()) {
    setVariable(variables, "LD_PRELOAD=" + options.preload);
    // AddressSanitizer insists on coming first; the preloaded library has no
    // use for it.
    setVariable(variables, "ASAN_OPTIONS=verify_asan_link_order=0");
  }
  return variables;
}

// In the child, between fork and exec: only async-signal-safe calls, and any
// failure ends the child with status 127.
[[noreturn]] void execProgram(const Options& options, char* const* argv,
                              char* const* envp) {
  // The test ignores SIGPIPE for itself; the program must see the default,
  // unless the test asks otherwise.
  ::signal(SIGPIPE, SIG_DFL);
  for (const int signal : options.ignoredSignals) ::signal(signal, SIG_IGN);
  if (!options.blockedSignals.empty()) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : options.blockedSignals) sigaddset(&blocked, signal);
    if (::sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) ::_exit(127);
  }
  if (options.addressSpaceLimit) {
    const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
  }
  if (options.fileSizeLimit) {
    const rlimit size{*options.fileSizeLimit, *options.fileSizeLimit};
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0 ||
        ::setrlimit(RLIMIT_CORE, &noCore) != 0) {
      ::_exit(127);
    }
  }
#ifdef CPU_COUNT
  // The first of the test's own processors, as `taskset` leaves them.
  if (options.processors) {
    cpu_set_t all;
    cpu_set_t some;
    CPU_ZERO(&some);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) ::_exit(127);
    int chosen = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && chosen < *options.processors;
         ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++chosen;
      }
    }
    if (::sched_setaffinity(0, sizeof some, &some) != 0) ::_exit(127);
  }
#endif
#ifdef PR_SET_THP_DISABLE
  // Inherited across exec.
  if (options.noHugePages && ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
    ::_exit(127);
  }
#endif
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// The program's command and environment, as execve(2) takes them.
class Invocation {
 public:
  explicit Invocation(const Options& options)
      : words_(programCommand()), variables_(childEnvironment(options)) {
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    for (std::string& variable : variables_) envp_.push_back(variable.data());
    envp_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> variables_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The descriptors of the child's standard streams, made before the fork:
// the ends the child takes as 0, 1 and 2 (-1 for a stream it starts without)
// and the ends the test keeps.
struct Streams {
  int childIn = -1;
  int childOut = -1;
  int childErr = -1;
  int testIn = -1;
  int testOut = -1;
  int testErr = -1;
  int inputFile = -1;  // the test's own descriptor of a standard input file
};

// A pipe that already holds `input`, with its writing end closed.
int pipeHolding(const std::string& input) {
  int in[2];
  makePipe(in);
#ifdef F_SETPIPE_SZ
  if (input.size() >= 65536) {
    ::fcntl(in[1], F_SETPIPE_SZ, static_cast<int>(input.size()));
  }
#endif
  // Blocking: more than the pipe holds waits here, and fails the test by
  // its timeout rather than pass without the input.
  for (std::size_t at = 0; at < input.size();) {
    const ssize_t n = ::write(in[1], input.data() + at, input.size() - at);
    if (n < 0) failSystemCall("write the input into its pipe");
    at += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  return in[0];
}

void openStandardInput(const Options& options, Streams& streams) {
  if (options.inputInClosedPipe) {
    streams.childIn = pipeHolding(*options.inputInClosedPipe);
  } else if (options.stdinClosed) {
  } else if (options.stdinFile.empty()) {
    int in[2];
    makePipe(in);
    streams.childIn = in[0];
    streams.testIn = in[1];
  } else {
    const int mode =
        options.stdoutTo == StdoutTo::kInputFile ? O_RDWR : O_RDONLY;
    const int fd = ::open(options.stdinFile.c_str(), mode | O_CLOEXEC);
    if (fd < 0) failSystemCall("open");
    streams.inputFile = fd;
    if (::lseek(fd, static_cast<off_t>(options.stdinOffset), SEEK_SET) < 0) {
      failSystemCall("lseek");
    }
    // The child's own descriptor of the same open file, so that the
    // offset the child leaves is the test's too.
    streams.childIn = duplicate(fd);
  }
}

void openStandardOutput(const Options& options, Streams& streams) {
  int out[2];
  auto openForOutput = [&](const char* path, int flags, const char* what) {
    streams.childOut = ::open(path, O_WRONLY | O_CLOEXEC | flags, 0600);
    if (streams.childOut < 0) failSystemCall(what);
  };
  switch (options.stdoutTo) {
    case StdoutTo::kPipe:
      makePipe(out);
#ifdef F_SETPIPE_SZ
      if (options.outputPipeSize > 0) {
        ::fcntl(out[1], F_SETPIPE_SZ, options.outputPipeSize);
      }
#endif
      streams.childOut = out[1];
      streams.testOut = out[0];
      break;
    case StdoutTo::kDevNull:
      openForOutput("/dev/null", 0, "open /dev/null for standard output");
      break;
    case StdoutTo::kDevFull:
      openForOutput("/dev/full", 0, "open /dev/full for standard output");
      break;
    case StdoutTo::kClosed:
      break;
    case StdoutTo::kBrokenPipe:
      makePipe(out);
      ::close(out[0]);
      streams.childOut = out[1];
      break;
    case StdoutTo::kFile:
      openForOutput(options.stdoutFile.c_str(), O_CREAT | O_TRUNC,
                    "open the file for standard output");
      break;
    case StdoutTo::kInputFile:
      if (streams.inputFile < 0) {
        throw std::invalid_argument("StdoutTo::kInputFile needs a stdinFile");
      }
      streams.childOut = duplicate(streams.childIn);
      break;
    case StdoutTo::kInputFileOpenedAgain:
      if (options.stdinFile.empty()) {
        throw std::invalid_argument(
            "StdoutTo::kInputFileOpenedAgain needs a stdinFile");
      }
      openForOutput(options.stdinFile.c_str(), 0,
                    "open the input file again for standard output");
      break;
  }
}

void openStandardError(Streams& streams) {
  int err[2];
  makePipe(err);
  streams.childErr = err[1];
  streams.testErr = err[0];
}

// In the child: `fd` as `target`, or `target` closed where `fd` is -1.
void takeAs(int fd, int target) {
  if (fd < 0) {
    ::close(target);
  } else if (::dup2(fd, target) < 0) {
    ::_exit(127);
  }
}

}  // namespace

Child::Child(const Options& options) : terminal_(options.terminal) {
  // A child that stops reading must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  Invocation invocation(options);
  if (terminal_) {
    startAtTerminal(options, invocation.argv(), invocation.envp());
    return;
  }
  Streams streams;
  openStandardInput(options, streams);
  openStandardOutput(options, streams);
  openStandardError(streams);
  if (options.nonBlocking) {
    for (int fd : {streams.childIn, streams.childOut}) {
      if (fd >= 0) setNonBlocking(fd);
    }
  }

  pid_ = ::fork();
  if (pid_ < 0) failSystemCall("fork");
  if (pid_ == 0) {
    takeAs(streams.childErr, STDERR_FILENO);
    takeAs(streams.childIn, STDIN_FILENO);
    takeAs(streams.childOut, STDOUT_FILENO);
    execProgram(options, invocation.argv(), invocation.envp());
  }

  for (int fd : {streams.childIn, streams.childOut, streams.childErr}) {
    if (fd >= 0) ::close(fd);
  }
  inFd_ = streams.testIn;
  outFd_ = streams.testOut;
  errFd_ = streams.testErr;
  stdinFile_ = streams.inputFile;
  for (int fd : {inFd_, outFd_, errFd_}) {
    if (fd >= 0) setNonBlocking(fd);
  }
}

void Child::startAtTerminal(const Options& options, char* const* argv,
                            char* const* envp) {
#ifdef DYNAMIC_ARRAYS_HAVE_FORKPTY
  int master = -1;
  pid_ = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid_ < 0) failSystemCall("forkpty");
  if (pid_ == 0) execProgram(options, argv, envp);
  setCloseOnExec(master);
  setNonBlocking(master);
  inFd_ = master;
  outFd_ = ::dup(master);
#else
  static_cast<void>(options);
  static_cast<void>(argv);
  static_cast<void>(envp);
  throw std::runtime_error("no pseudo-terminals (forkpty) on this system");
#endif
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  closeFd(inFd_);
  closeFd(outFd_);
  closeFd(errFd_);
  closeFd(stdinFile_);
}

void Child::closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void Child::send(std::string_view text) {
  pendingInput_ += text;
  pump(Clock::now(), [] { return false; });
}

void Child::endInput() {
  if (terminal_) {
    send("\x04");
  } else {
    endInputWhenSent_ = true;
    if (pendingInput_.empty()) closeFd(inFd_);
  }
}

void Child::closeOutput() { closeFd(outFd_); }

int Child::inputPipeCapacity() const {
#ifdef F_GETPIPE_SZ
  return inFd_ >= 0 ? ::fcntl(inFd_, F_GETPIPE_SZ) : -1;
#else
  return -1;
#endif
}

template <typename Done>
bool Child::pump(Clock::time_point deadline, Done done) {
  char chunk[1 << 16];
  for (;;) {
    if (done()) return true;
    pollfd fds[3];
    std::size_t count = 0;
    const bool writing = inFd_ >= 0 && !pendingInput_.empty();
    // On a terminal, input and output share the master side; inFd_ is
    // polled for writing only and outFd_ (its duplicate) for reading.
    if (writing) fds[count++] = {inFd_, POLLOUT, 0};
    if (outFd_ >= 0) fds[count++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[count++] = {errFd_, POLLIN, 0};
    if (count == 0) return done();

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    const int ready = ::poll(
        fds, count,
        static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) failSystemCall("poll");
    if (ready == 0) return done();

    for (std::size_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      const int fd = fds[k].fd;
      if (fd == inFd_ && writing) {
        const ssize_t n =
            ::write(inFd_, pendingInput_.data(), pendingInput_.size());
        if (n > 0) {
          pendingInput_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          // The child has gone or closed its input: drop what is left.
          pendingInput_.clear();
          if (!terminal_) closeFd(inFd_);
        }
        if (pendingInput_.empty() && endInputWhenSent_) closeFd(inFd_);
        continue;
      }
      std::string& sink = fd == errFd_ ? err_ : out_;
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
        if (out_.size() + err_.size() > kMaxOutputKept) {
          ADD_FAILURE() << "the program wrote more than "
                        << (kMaxOutputKept >> 20)
                        << " MiB, more than any test expects, and was "
                           "stopped: does it write without end?";
          if (pid_ > 0) ::kill(pid_, SIGKILL);
          closeFd(outFd_);
          closeFd(errFd_);
          closeFd(inFd_);
          return done();
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of output; a terminal reports EIO once the child has gone.
        closeFd(fd == errFd_ ? errFd_ : outFd_);
      }
    }
  }
}

bool Child::awaitOutput(std::string_view text,
                        std::chrono::milliseconds timeout) {
  std::size_t found = std::string::npos;
  const bool seen = pump(Clock::now() + timeout, [&] {
    found = out_.find(text, matched_);
    return found != std::string::npos;
  });
  if (seen) matched_ = found + text.size();
  return seen;
}

bool Child::staysQuiet(std::chrono::milliseconds period) {
  const std::size_t before = out_.size() + err_.size();
  pump(Clock::now() + period,
       [&] { return out_.size() + err_.size() != before; });
  return out_.size() + err_.size() == before;
}

bool Child::awaitAsleep(std::chrono::milliseconds timeout) {
  const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
  const auto deadline = Clock::now() + timeout;
  do {
    if (isAsleep(path.c_str())) return true;
    std::this_thread::sleep_for(1ms);
  } while (Clock::now() < deadline);
  return false;
}

Exit Child::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  pump(deadline, [] { return false; });

  Exit exit;
  // Waits for the child to end, but leaves it unreaped, so that the kernel's
  // counts for it can still be read.
  for (;;) {
    siginfo_t info{};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info,
                                WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid_) break;
    if (waited < 0 && errno != EINTR) failSystemCall("waitid");
    if (Clock::now() >= deadline) {
      exit.timedOut = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  if (!exit.timedOut) {
    // Linux keeps them until the child is reaped.
    exit.kernel =
        readKernelCounts(("/proc/" + std::to_string(pid_) + "/io").c_str());
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) failSystemCall("wait4");
  }
  pid_ = -1;
  // Whatever the child wrote just before it ended.
  pump(Clock::now() + 1s, [] { return false; });

  if (WIFEXITED(status)) exit.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
  exit.minorFaults = usage.ru_minflt;
  if (stdinFile_ >= 0) {
    // No read past the file's end, which may lie just before the largest
    // offset there is: a read across that is refused.
    struct stat file;
    const off_t from = ::lseek(stdinFile_, 0, SEEK_CUR);
    if (from >= 0 && ::fstat(stdinFile_, &file) == 0 && file.st_size > from) {
      exit.unreadInput.resize(static_cast<std::size_t>(file.st_size - from));
      std::size_t got = 0;
      for (ssize_t n; got < exit.unreadInput.size() &&
                      (n = ::read(stdinFile_, exit.unreadInput.data() + got,
                                  exit.unreadInput.size() - got)) > 0;) {
        got += static_cast<std::size_t>(n);
      }
      exit.unreadInput.resize(got);
    }
  }
  exit.out = std::move(out_);
  exit.err = std::move(err_);
  return exit;
}

Exit run(std::string_view input, const Options& options) {
  Child child(options);
  child.send(input);
  child.endInput();
  return child.wait();
}

Exit runFromFile(const std::string& input, Options options) {
  const ScratchDir dir;
  options.stdinFile = dir.write("input", input);
  return run("", options);
}

}  // namespace testing_support
