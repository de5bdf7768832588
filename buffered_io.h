// Buffered standard input and output for dynamic-arrays: an output buffer
// written with write(2), and an input reader that parses ints exactly as
// `std::istream >> int` does, tied to the output so that every prompt is on
// screen before the program waits.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace dynamic_arrays {

// Puts "dynamic-arrays: " and `parts` on standard error as one line and exits
// with status 1. It allocates nothing, so it works when memory has run out;
// std::exit still runs the destructors of static objects.
[[noreturn]] inline void fatal(std::initializer_list<std::string_view> parts) {
  char line[512];
  std::size_t size = 0;
  auto add = [&](std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof line - 1 - size);
    std::memcpy(line + size, text.data(), n);
    size += n;
  };
  add("dynamic-arrays: ");
  for (std::string_view part : parts) add(part);
  line[size++] = '\n';
  // Nothing is left to report to if standard error fails too.
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, line, size);
  std::exit(EXIT_FAILURE);
}

// Blocks until `fd` is ready for `events`. Needed only when whoever started
// the program left a descriptor in non-blocking mode.
inline void waitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  ::poll(&entry, 1, -1);
}

// Marks the end of a result line: a newline, then a flush.
struct EndLine {};
inline constexpr EndLine endLine;

// Output to a descriptor, collected in a buffer and written with write(2) when
// the buffer fills, when a line is ended, or when a tied Input is about to
// wait. A write that fails ends the program with "write error: <reason>" and
// status 1, so that output which never arrived does not pass for success.
// The buffer is part of the object, and a static Output is initialized at
// compile time: it needs no memory at run time.
class Output {
 public:
  constexpr explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator<<(std::string_view text) {
    if (text.size() <= kCapacity - size_) [[likely]] {
      append(text);
      return *this;
    }
    while (text.size() > kCapacity - size_) {
      const std::size_t room = kCapacity - size_;
      append(text.substr(0, room));
      text.remove_prefix(room);
      flush();
    }
    append(text);
    return *this;
  }

  // Without this, a string literal would print as a pointer.
  Output& operator<<(const char* text) {
    return *this << std::string_view(text);
  }

  // Decimal notation: an optional minus sign, then the digits.
  Output& operator<<(std::int64_t number) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, number).ptr;
    return *this << std::string_view(text, end - text);
  }

  // Pointer notation: a null handle is "0", any other is "0x" and hex digits.
  Output& operator<<(const void* handle) {
    if (handle == nullptr) return *this << "0";
    char text[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
    const auto end = std::to_chars(text + 2, text + sizeof text,
                                   reinterpret_cast<std::uintptr_t>(handle), 16)
                         .ptr;
    return *this << std::string_view(text, end - text);
  }

  Output& operator<<(EndLine) {
    *this << "\n";
    flush();
    return *this;
  }

  // Out of line, so that what is inlined into the entry loop stays small.
  [[gnu::noinline]] void flush() {
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::write(fd_, buffer_ + done, size_ - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitUntilReady(fd_, POLLOUT);
      } else if (errno != EINTR) {
        fatal({"write error: ", std::strerror(errno)});
      }
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  void append(std::string_view text) {
    std::memcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
  }

  int fd_;
  std::size_t size_ = 0;
  char buffer_[kCapacity] = {};
};

// Input from a descriptor, read in blocks of up to `blockSize` bytes and
// parsed exactly as `std::istream >> int` parses it, state included: failed()
// and ended() follow the stream's failbit and eofbit. A tied Output is flushed
// whenever a read of the descriptor could block.
//
// When the Input is destroyed, what it read ahead but did not consume is
// given back: on a seekable descriptor the offset is moved back to just after
// the last byte consumed, where `std::istream` would have stopped, so the next
// reader of a file starts there. Nothing can be given back to a pipe.
//
// The buffer is part of the object, and a static Input is initialized at
// compile time: it needs no memory at run time.
class Input {
 public:
  static constexpr std::size_t kMaxBlockSize = std::size_t{1} << 16;

  constexpr explicit Input(int fd, Output* tied = nullptr,
                           std::size_t blockSize = kMaxBlockSize)
      : fd_(fd),
        tied_(tied),
        blockSize_(blockSize == 0 || blockSize > kMaxBlockSize ? kMaxBlockSize
                                                               : blockSize),
        next_(buffer_),
        end_(buffer_) {
    *end_ = kSentinel;
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Runs on every way out of the program, std::exit included, as the Input
  // is static there.
  ~Input() {
    if (end_ != next_) ::lseek(fd_, -(end_ - next_), SEEK_CUR);
  }

  // Reads the next int into `value`, as `std::istream >> int` does:
  // - Once the input has failed or ended: fails, and leaves `value` untouched.
  // - Skips white space (blank, \t, \n, \v, \f, \r). If input ends first: ends
  //   and fails, and leaves `value` untouched.
  // - Consumes an optional '+' or '-', then every decimal digit after it. If
  //   input ends right after them, it has ended, but the value still counts.
  // - No digits: stores 0 and fails. The byte that is not a digit stays
  //   unconsumed; a sign before it does not.
  // - Digits out of the int range: stores the nearest bound (INT_MAX or
  //   INT_MIN) and fails.
  // - Otherwise stores the value.
  Input& operator>>(int& value) {
    // Inline, so that prompts after a failure cost no call.
    if (failed_ || ended_) [[unlikely]] {
      failed_ = true;
    } else {
      parse(value);
    }
    return *this;
  }

  bool failed() const { return failed_; }
  bool ended() const { return ended_; }
  // How many bytes of input have been consumed, counted from the first byte
  // this Input read.
  std::uint64_t consumed() const {
    return discarded_ + static_cast<std::uint64_t>(next_ - buffer_);
  }

 private:
  // Follows the data in the buffer. Being neither a digit nor white space, it
  // stops the scanning loops without a bounds test of their own.
  static constexpr char kSentinel = '\0';

  // Does the work of operator>> while input can still give values. Out of
  // line, it has registers to itself instead of sharing main's.
  [[gnu::noinline]] void parse(int& value) {
    if (!skipSpace()) {
      ended_ = failed_ = true;
      return;
    }
    // Without a branch: signs come in no pattern a predictor could learn.
    const bool negative = *next_ == '-';
    next_ += negative | (*next_ == '+');

    // Leading zeros add nothing; ten significant digits cannot wrap the
    // 64-bit magnitude, and more are out of range whatever it holds. So no
    // run of digits, however long, needs a test inside the loop. A number may
    // go on into the next block, and a sign may end a block.
    std::uint64_t magnitude = 0;
    std::size_t significant = 0;
    bool anyDigit = false;
    for (;;) {
      const char* p = next_;
      if (significant == 0) {
        while (*p == '0') ++p;
      }
      const char* const first = p;
      for (unsigned digit; (digit = digitValue(*p)) < 10; ++p) {
        magnitude = magnitude * 10 + digit;
      }
      significant += static_cast<std::size_t>(p - first);
      anyDigit = anyDigit || p != next_;
      next_ = p;
      if (p != end_) break;
      if (!refill()) {
        ended_ = true;
        break;
      }
    }

    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::numeric_limits<int>::max();
    if (!anyDigit) {
      value = 0;
      failed_ = true;
    } else if (significant > 10 || magnitude > limit) {
      value = negative ? std::numeric_limits<int>::min()
                       : std::numeric_limits<int>::max();
      failed_ = true;
    } else {
      value = static_cast<int>(negative ? -static_cast<std::int64_t>(magnitude)
                                        : static_cast<std::int64_t>(magnitude));
    }
  }

  // The value of a decimal digit; 10 or more for any other character.
  static unsigned digitValue(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
  }
  static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // Moves past white space; false if input ends first.
  bool skipSpace() {
    for (;;) {
      const char* p = next_;
      while (isSpace(*p)) ++p;
      next_ = p;
      if (p != end_) return true;
      if (!refill()) return false;
    }
  }

  // Reads the next block of input; false at its end. A read error counts as
  // the end of input, as it does for the standard streams. Out of line: it
  // runs once a block, and the parsing loops keep their registers.
  [[gnu::noinline]] bool refill() {
    if (atEnd_) return false;
    // The tied output is flushed unless the read cannot block: input already
    // at hand (a file, a pipe with data waiting or whose writer has gone)
    // leaves it to collect. POLLERR or POLLNVAL alone promise nothing.
    if (tied_ != nullptr) {
      pollfd entry{fd_, POLLIN, 0};
      const bool atHand =
          ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP));
      if (!atHand) tied_->flush();
    }
    discarded_ += static_cast<std::uint64_t>(end_ - buffer_);
    next_ = end_ = buffer_;
    *end_ = kSentinel;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_, blockSize_);
      if (n > 0) {
        end_ = buffer_ + n;
        *end_ = kSentinel;
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (tied_ != nullptr) tied_->flush();
        waitUntilReady(fd_, POLLIN);
      } else if (n == 0 || errno != EINTR) {
        atEnd_ = true;
        return false;
      }
    }
  }

  int fd_;
  Output* tied_;
  std::size_t blockSize_;
  const char* next_;  // the first byte not yet consumed
  char* end_;         // the end of the data, where the sentinel stands
  std::uint64_t discarded_ = 0;  // bytes of earlier blocks, all consumed
  bool atEnd_ = false;           // read(2) has reported the end of input
  bool ended_ = false;           // as the stream's eofbit
  bool failed_ = false;          // as the stream's failbit
  char buffer_[kMaxBlockSize + 1] = {};
};

}  // namespace dynamic_arrays
