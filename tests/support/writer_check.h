// Holds the writer to a plain std::string. A script of writer operations is
// carried out twice: on a Writer whose descriptor is a pipe, drained at the
// far end by a thread in chosen sizes, and on a string that only appends. What
// came out of the pipe must be the string. Header-only, for the tests and the
// fuzz target alike.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/writer.h"
#include "support/kernel_counts.h"

namespace testing_support {

using dynamic_arrays::Writer;

// The two texts a script repeats: the program's prompt, 16 bytes, whose
// copies tile a page exactly, and one of 7 bytes, whose copies do not.
inline constexpr dynamic_arrays::RepeatedText kRepeatedTexts[] = {
    dynamic_arrays::RepeatedText("Enter a number: "),
    dynamic_arrays::RepeatedText("again? "),
};

struct Step {
  enum class Kind {
    kText,         // `amount` bytes of text that never repeats
    kRepeated,     // `amount` copies of kRepeatedTexts[which], one << each
    kRepeatedAll,  // the same in one Writer::repeat
    kSigned,       // `amount` as a signed number
    kUnsigned,     // `amount` as an unsigned one
    kPointer,      // `amount` as a pointer
    kEndLine,
    kFlush,
  };
  Kind kind;
  std::uint64_t amount = 0;
  int which = 0;
};

// `size` bytes from `position` on of a long text in which no piece of a few
// bytes comes back at another place, so that a piece sent twice, or skipped,
// shows. It is made once, the first time it is needed.
inline constexpr std::uint64_t kUnrepeatingTextSize = std::uint64_t{8} << 20;
inline std::string_view unrepeatingText(std::uint64_t position,
                                        std::uint64_t size) {
  static const std::string text = [] {
    std::string bytes(kUnrepeatingTextSize, '\0');
    for (std::uint64_t i = 0; i < bytes.size(); ++i) {
      std::uint64_t x = (i + 1) * 0x9e3779b97f4a7c15u;
      x ^= x >> 29;
      x *= 0xbf58476d1ce4e5b9u;
      x ^= x >> 32;
      bytes[i] =
          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,"
              [x & 63];
    }
    return bytes;
  }();
  if (position > text.size() || size > text.size() - position) {
    throw std::length_error("a script with more text than the test holds");
  }
  return std::string_view(text).substr(position, size);
}

// What the script writes, built without the writer. Text steps take the
// unrepeating text in turn, from where the last one stopped.
inline std::string expectedBytes(const std::vector<Step>& script) {
  std::string bytes;
  std::uint64_t position = 0;
  char digits[32];
  for (const Step& step : script) {
    switch (step.kind) {
      case Step::Kind::kText:
        bytes += unrepeatingText(position, step.amount);
        position += step.amount;
        break;
      case Step::Kind::kRepeated:
      case Step::Kind::kRepeatedAll: {
        // Doubling what is there already: many copies, few appends.
        const std::string_view text = kRepeatedTexts[step.which].text();
        const std::size_t start = bytes.size();
        std::uint64_t copies = 0;
        if (step.amount != 0) {
          bytes += text;
          copies = 1;
        }
        while (copies < step.amount) {
          const std::uint64_t more = std::min(copies, step.amount - copies);
          bytes.append(bytes, start, more * text.size());
          copies += more;
        }
        break;
      }
      case Step::Kind::kSigned:
        bytes.append(digits,
                     std::to_chars(digits, digits + sizeof digits,
                                   static_cast<std::int64_t>(step.amount))
                         .ptr);
        break;
      case Step::Kind::kUnsigned:
        bytes.append(
            digits,
            std::to_chars(digits, digits + sizeof digits, step.amount).ptr);
        break;
      case Step::Kind::kPointer:
        if (static_cast<std::uintptr_t>(step.amount) == 0) {
          bytes += '0';
        } else {
          bytes += "0x";
          bytes.append(digits, std::to_chars(
                                   digits, digits + sizeof digits,
                                   static_cast<std::uintptr_t>(step.amount), 16)
                                   .ptr);
        }
        break;
      case Step::Kind::kEndLine:
        bytes += '\n';
        break;
      case Step::Kind::kFlush:
        break;
    }
  }
  return bytes;
}

// Carries the script out on `out`, and flushes at the end.
inline void carryOut(const std::vector<Step>& script,
                     dynamic_arrays::Writer& out) {
  std::uint64_t position = 0;
  for (const Step& step : script) {
    switch (step.kind) {
      case Step::Kind::kText:
        out << unrepeatingText(position, step.amount);
        position += step.amount;
        break;
      case Step::Kind::kRepeated:
        for (std::uint64_t i = 0; i < step.amount; ++i) {
          out << kRepeatedTexts[step.which];
        }
        break;
      case Step::Kind::kRepeatedAll:
        out.repeat(kRepeatedTexts[step.which], step.amount);
        break;
      case Step::Kind::kSigned:
        out << static_cast<std::int64_t>(step.amount);
        break;
      case Step::Kind::kUnsigned:
        out << step.amount;
        break;
      case Step::Kind::kPointer:
        out << reinterpret_cast<const void*>(
            static_cast<std::uintptr_t>(step.amount));
        break;
      case Step::Kind::kEndLine:
        out << dynamic_arrays::endLine;
        break;
      case Step::Kind::kFlush:
        out.flush();
        break;
    }
  }
  out.flush();
}

// The pipe the writer writes into, and how its far end drains it.
struct Drain {
  // The pipe's capacity where the system lets it be set (one page is the
  // least), or 0 for the default.
  int pipeSize = 0;
  // The writer's end in non-blocking mode: a full pipe then fails writes with
  // EAGAIN, and a write into one with some room is cut short.
  bool nonBlocking = false;
  // The sizes of the far end's reads, used in turn; at most 64 KiB.
  std::vector<std::size_t> readSizes = {1 << 16};
};

struct Arrival {
  std::string bytes;
  // The write calls the writer made, as the kernel counted them for the
  // writing thread; -1 where the system does not count them.
  long writeCalls = -1;
};

// The writing thread's count of write calls, from the kernel.
inline long writeCallsOfThisThread() {
  return readKernelCounts("/proc/thread-self/io").writeCalls;
}

// A Writer that ends right where a page begins that cannot be touched, so
// that a copy past its end faults at once rather than land in other memory.
class GuardedWriter {
 public:
  explicit GuardedWriter(int fd) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t body = (sizeof(Writer) + page - 1) / page * page;
    size_ = body + page;
    void* base = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<char*>(base);
    if (::mprotect(base_ + body, page, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
    const std::size_t at =
        (body - sizeof(Writer)) / alignof(Writer) * alignof(Writer);
    writer_ = new (base_ + at) Writer(fd);
  }
  ~GuardedWriter() {
    writer_->~Writer();
    ::munmap(base_, size_);
  }
  GuardedWriter(const GuardedWriter&) = delete;
  GuardedWriter& operator=(const GuardedWriter&) = delete;

  Writer& operator*() { return *writer_; }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  Writer* writer_ = nullptr;
};

// Calls `write` with a Writer into a pipe drained as `drain` says, flushes
// it, and returns what arrived.
template <typename Write>
Arrival writeThroughPipe(const Drain& drain, Write write) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
#ifdef F_SETPIPE_SZ
  if (drain.pipeSize > 0) ::fcntl(fds[1], F_SETPIPE_SZ, drain.pipeSize);
#endif
  if (drain.nonBlocking) {
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  }
  Arrival arrival;
  std::thread farEnd([&] {
    std::vector<char> chunk(1 << 16);
    for (std::size_t turn = 0;; ++turn) {
      const std::size_t size = std::min(
          chunk.size(), drain.readSizes[turn % drain.readSizes.size()]);
      const ssize_t n = ::read(fds[0], chunk.data(), size);
      if (n <= 0) break;
      arrival.bytes.append(chunk.data(), static_cast<std::size_t>(n));
    }
  });
  {
    GuardedWriter out(fds[1]);
    const long before = writeCallsOfThisThread();
    write(*out);
    (*out).flush();
    const long after = writeCallsOfThisThread();
    if (before >= 0 && after >= 0) arrival.writeCalls = after - before;
  }
  ::close(fds[1]);
  farEnd.join();
  ::close(fds[0]);
  return arrival;
}

// Carries the script out on a Writer into a pipe drained as `drain` says,
// and returns what arrived.
inline Arrival writeThroughPipe(const std::vector<Step>& script,
                                const Drain& drain) {
  return writeThroughPipe(drain, [&](Writer& out) { carryOut(script, out); });
}

// The first place where `actual` and `expected` differ, told in words; empty
// if they are the same.
inline std::string whereBytesDiffer(std::string_view actual,
                                    std::string_view expected) {
  if (actual == expected) return "";
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() &&
         actual[at] == expected[at]) {
    ++at;
  }
  auto near = [&](std::string_view text) {
    std::string quoted(1, '"');
    quoted.append(text.substr(std::min(at, text.size()), 24));
    quoted += '"';
    return quoted;
  };
  return "byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + " expected (" +
         std::to_string(actual.size()) + " arrived): arrived " + near(actual) +
         ", expected " + near(expected);
}

}  // namespace testing_support
