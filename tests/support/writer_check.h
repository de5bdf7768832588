// Holds the writer to a plain std::string. A script of writer operations is
// carried out twice: on a writer whose descriptor is a pipe, drained at the
// far end by a thread in chosen sizes, and on a string that only appends. What
// came out of the pipe must be the string. The writer is the program's, or
// one whose flushes come every few dozen bytes. Header-only, for the tests
// and the fuzz target alike.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "io/output/writer.h"
#include "support/byte_difference.h"
#include "support/kernel_counts.h"

namespace testing_support {

using dynamic_arrays::BasicWriter;
using dynamic_arrays::operator""_repeated;
using dynamic_arrays::Writer;
using dynamic_arrays::WriterSizes;

// The program's writer, but with the copies written into a pipe as any
// other bytes: the writes the kernel counts are then all its flushes, which
// come where the program's writer's come.
using WrittenWriter = BasicWriter<WriterSizes{
    .capacity = Writer::kCapacity,
    .copyBlockSize = Writer::kCopyBlockSize,
    .maxCopyBlocksPerFlush = Writer::kMaxCopyBlocksPerFlush}>;
static_assert(Writer::kHandsPagesToPipes);

// Writers with the program's code and sizes of a few dozen bytes, so that a
// short script meets every edge between flushes: the buffer full, a block of
// copies full, a flush's blocks all taken. The handing ones hand the pages
// of their copies to a pipe, as the program's writer does, a few bytes of
// a page at a time; they leave the pipe's capacity as the test made it.
consteval WriterSizes handingPages(WriterSizes sizes) {
  sizes.handsPagesToPipes = true;
  return sizes;
}
// Two prompts a block, four copies of the 7-byte text; 3 blocks a flush.
inline constexpr WriterSizes kSmallSizes{
    .capacity = 48, .copyBlockSize = 32, .maxCopyBlocksPerFlush = 3};
using SmallWriter = BasicWriter<kSmallSizes>;
using HandingSmallWriter = BasicWriter<handingPages(kSmallSizes)>;
// One prompt a block, two of the 7-byte text; one block a flush.
inline constexpr WriterSizes kTinySizes{
    .capacity = 20, .copyBlockSize = 16, .maxCopyBlocksPerFlush = 1};
using TinyWriter = BasicWriter<kTinySizes>;
using HandingTinyWriter = BasicWriter<handingPages(kTinySizes)>;
// A block too small for the prompt, which is then written as text each time,
// and as many blocks a flush as the program's.
using NarrowWriter = BasicWriter<WriterSizes{
    .capacity = 100, .copyBlockSize = 15, .maxCopyBlocksPerFlush = 15}>;

// The texts a script repeats: the program's prompt, 16 bytes, whose copies
// tile a page exactly, and one of 7 bytes, whose copies do not; then one of
// the same size as each, other bytes, so that a writer that knew a text by
// its size would write the one before in its place.
inline constexpr dynamic_arrays::RepeatedText kRepeatedTexts[] = {
    "Enter a number: "_repeated,
    "again? "_repeated,
    "AGAIN? "_repeated,
    "Enter a letter: "_repeated,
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
    for (std::size_t i = 0; i < bytes.size(); ++i) {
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
  return std::string_view(text).substr(static_cast<std::size_t>(position),
                                       static_cast<std::size_t>(size));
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
          bytes.append(bytes, start,
                       static_cast<std::size_t>(more * text.size()));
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
template <typename AnyWriter>
void carryOut(const std::vector<Step>& script, AnyWriter& out) {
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
        out.repeat(kRepeatedTexts[step.which],
                   static_cast<std::size_t>(step.amount));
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
  // writing thread (the pages handed over are not among them); -1 where the
  // system does not count them.
  long writeCalls = -1;
};

// The writing thread's count of write calls, from the kernel.
inline long writeCallsOfThisThread() {
  return readKernelCounts("/proc/thread-self/io").writeCalls;
}

// Where `size` bytes aligned to `alignment` end right where a page begins
// that cannot be touched, in memory mapped for the purpose.
inline char* beforeAGuardPage(std::size_t size, std::size_t alignment) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t body = (size + page - 1) / page * page;
  void* base = ::mmap(nullptr, body + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
  char* const start = static_cast<char*>(base);
  if (::mprotect(start + body, page, PROT_NONE) != 0) {
    throw std::runtime_error("mprotect failed");
  }
  return start + (body - size) / alignment * alignment;
}

// A writer that ends right where a page begins that cannot be touched, so
// that a copy past its end faults at once rather than land in other memory.
// The memory is mapped once for each kind of writer, and filled before each
// use with a byte that no script writes, so that a byte the writer sends
// without having set it shows as what it is. One at a time of each kind.
template <typename AnyWriter>
class GuardedWriter {
 public:
  explicit GuardedWriter(int fd) {
    static char* const memory =
        beforeAGuardPage(sizeof(AnyWriter), alignof(AnyWriter));
    std::memset(memory, 0xee, sizeof(AnyWriter));
    writer_ = new (memory) AnyWriter(fd);
  }
  ~GuardedWriter() { writer_->~AnyWriter(); }
  GuardedWriter(const GuardedWriter&) = delete;
  GuardedWriter& operator=(const GuardedWriter&) = delete;

  AnyWriter& operator*() { return *writer_; }

 private:
  AnyWriter* writer_ = nullptr;
};

// The far end of the pipes that writers write into: one thread that drains
// one pipe at a time, made on first use and never destroyed, so that the
// fuzzer's thousands of inputs cost no thread of their own each. Not for
// use across fork(), which would leave the thread behind.
class FarEnd {
 public:
  static FarEnd& get() {
    static FarEnd* const farEnd = new FarEnd;
    return *farEnd;
  }

  // Starts reading `fd` until its end, in reads of `sizes` in turn (each at
  // most 64 KiB).
  void start(int fd, const std::vector<std::size_t>& sizes) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    sizes_ = sizes;
    busy_ = true;
    changed_.notify_all();
  }
  // Waits for the end, and returns all that was read.
  std::string finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    return std::move(bytes_);
  }

 private:
  FarEnd() {
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    std::vector<char> chunk(1 << 16);
    for (;;) {
      int fd = -1;
      std::vector<std::size_t> sizes;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return fd_ >= 0; });
        std::swap(fd, fd_);
        sizes.swap(sizes_);
      }
      std::string bytes;
      for (std::size_t turn = 0;; ++turn) {
        const std::size_t size =
            std::min(chunk.size(), sizes[turn % sizes.size()]);
        const ssize_t n = ::read(fd, chunk.data(), size);
        if (n <= 0) break;
        bytes.append(chunk.data(), static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        bytes_ = std::move(bytes);
        busy_ = false;
      }
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;  // the pipe to drain next, or -1
  std::vector<std::size_t> sizes_;
  bool busy_ = false;
  std::string bytes_;
};

// Calls `write` with a writer into a pipe drained as `drain` says, flushes
// it, and returns what arrived. Where `write` writes at most `bytesAtMost`
// bytes and the pipe holds them all, the far end reads them only once the
// writer is done: no write can wait then, so the writer meets the same pipe
// as with a far end reading all along, and no thread is woken for each
// write. A pipe holds at least half its capacity, however the writes fall
// on its pages: Linux starts a new page only for bytes that do not fit in
// the last one, so two pages in a row hold more than a page between them.
template <typename AnyWriter = Writer, typename Write>
Arrival writeThroughPipe(const Drain& drain, Write write,
                         std::size_t bytesAtMost = SIZE_MAX) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
#ifdef F_SETPIPE_SZ
  if (drain.pipeSize > 0) ::fcntl(fds[1], F_SETPIPE_SZ, drain.pipeSize);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
#else
  const int capacity = 4096;  // the least POSIX allows (PIPE_BUF)
#endif
  if (drain.nonBlocking) {
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  }
  // A pipe holds a handed piece a page to itself, however few its bytes:
  // one that pages are handed to may be full long before its capacity.
  const bool readAlong = AnyWriter::kHandsPagesToPipes || capacity <= 0 ||
                         bytesAtMost > static_cast<std::size_t>(capacity) / 2;
  Arrival arrival;
  FarEnd& farEnd = FarEnd::get();
  if (readAlong) farEnd.start(fds[0], drain.readSizes);
  {
    GuardedWriter<AnyWriter> out(fds[1]);
    const long before = writeCallsOfThisThread();
    write(*out);
    (*out).flush();
    const long after = writeCallsOfThisThread();
    if (before >= 0 && after >= 0) arrival.writeCalls = after - before;
  }
  ::close(fds[1]);
  if (!readAlong) farEnd.start(fds[0], drain.readSizes);
  arrival.bytes = farEnd.finish();
  ::close(fds[0]);
  return arrival;
}

// Carries the script out on a writer into a pipe drained as `drain` says,
// and returns what arrived.
template <typename AnyWriter = Writer>
Arrival writeThroughPipe(const std::vector<Step>& script, const Drain& drain) {
  return writeThroughPipe<AnyWriter>(
      drain, [&](AnyWriter& out) { carryOut(script, out); });
}

}  // namespace testing_support
