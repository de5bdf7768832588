// dynamic-arrays: asks how many numbers to add, reads them into an array held
// in dynamic memory, prints their exact sum, then releases the array and shows
// its handle.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Puts "dynamic-arrays: <message>" on standard error and exits with status 1.
[[noreturn]] void fatal(const std::string& message) {
  const std::string line = "dynamic-arrays: " + message + "\n";
  // Nothing is left to report to if standard error fails too.
  [[maybe_unused]] ssize_t ignored =
      ::write(STDERR_FILENO, line.data(), line.size());
  std::exit(EXIT_FAILURE);
}

// Blocks until `fd` is ready for `events`. Needed only when whoever started
// the program left a standard descriptor in non-blocking mode.
void waitUntilReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  ::poll(&entry, 1, -1);
}

// Asks for the block to be backed by huge pages where the system offers them
// on request. Each page of a large array is first touched as entries are
// stored, and on 2 MiB pages that takes 512 times fewer page faults. Only a
// hint: any failure leaves ordinary pages.
void preferHugePages(void* block, std::size_t bytes) {
  constexpr std::uintptr_t kPage = 4096;
  const auto start =
      (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(block) + bytes;
  if (end > start + kPage) {
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
}

// Releases a block obtained with std::calloc.
struct FreeBlock {
  void operator()(int* block) const { std::free(block); }
};

// Marks the end of a result line: a newline, then a flush.
struct EndLine {};
constexpr EndLine endLine;

// Standard output, collected in a large buffer and written with write(2) when
// the buffer fills, when a line is ended, or when the program is about to wait
// for input. A write that fails ends the program with a "write error" and
// status 1, so that output which never arrived does not pass for success.
class Output {
 public:
  Output() : buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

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
      const ssize_t n =
          ::write(STDOUT_FILENO, buffer_.get() + done, size_ - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waitUntilReady(STDOUT_FILENO, POLLOUT);
      } else if (errno != EINTR) {
        fatal(std::string("write error: ") + std::strerror(errno));
      }
    }
    size_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 18;

  void append(std::string_view text) {
    std::memcpy(buffer_.get() + size_, text.data(), text.size());
    size_ += text.size();
  }

  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

// Standard input, read in large blocks and parsed exactly as `std::cin >> int`
// parses it. It is tied to an Output, which it flushes whenever it is about
// to wait for input, so every prompt is on screen before the program waits.
class Input {
 public:
  explicit Input(Output& tied)
      : tied_(tied),
        buffer_(std::make_unique_for_overwrite<char[]>(kCapacity + 1)),
        next_(buffer_.get()),
        end_(buffer_.get()) {
    *end_ = kSentinel;
  }

  // Reads the next integer into `value`. Skips white space (blank, \t, \n, \v,
  // \f, \r), then takes an optional '+' or '-' and the decimal digits after it.
  // - Digits whose value fits an int: stores that value. End of input right
  //   after them still counts; it is the next read that finds nothing.
  // - No digits: stores 0, and the input has failed.
  // - A value out of range: consumes every digit, stores the nearest bound
  //   (INT_MAX or INT_MIN), and the input has failed.
  // - Once the input has failed or ended: leaves `value` untouched.
  Input& operator>>(int& value) {
    // Inline, so that prompts after a failure cost no call.
    if (!done_) parse(value);
    return *this;
  }

 private:
  static constexpr std::size_t kCapacity = std::size_t{1} << 16;
  // Follows the data in the buffer. Being neither a digit nor white space, it
  // stops the scanning loops without a bounds test of their own.
  static constexpr char kSentinel = '\0';

  // Does the work of operator>> while input can still give values. Out of
  // line, it has registers to itself instead of sharing main's.
  [[gnu::noinline]] void parse(int& value) {
    if (!skipSpace()) {
      done_ = true;
      return;
    }
    // Without a branch: signs come in no pattern a predictor could learn.
    const bool negative = *next_ == '-';
    next_ += negative | (*next_ == '+');

    // Leading zeros add nothing; ten significant digits cannot wrap the
    // 64-bit magnitude, and more are out of range whatever it holds. So no
    // run of digits, however long, needs a test inside the loop. A number may
    // go on into the next block.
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
      if (!refill()) break;
    }

    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::numeric_limits<int>::max();
    if (!anyDigit) {
      value = 0;
      done_ = true;
    } else if (significant > 10 || magnitude > limit) {
      value = negative ? std::numeric_limits<int>::min()
                       : std::numeric_limits<int>::max();
      done_ = true;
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
    if (ended_) return false;
    // Output is flushed unless the read cannot block: input already at hand
    // (a file, or a pipe with data waiting) leaves it to collect.
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1) tied_.flush();
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer_.get(), kCapacity);
      if (n > 0) {
        next_ = buffer_.get();
        end_ = buffer_.get() + n;
        *end_ = kSentinel;
        return true;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        tied_.flush();
        waitUntilReady(STDIN_FILENO, POLLIN);
      } else if (n == 0 || errno != EINTR) {
        ended_ = true;
        return false;
      }
    }
  }

  Output& tied_;
  std::unique_ptr<char[]> buffer_;
  const char* next_;    // the first byte not yet parsed
  char* end_;           // the end of the data, where the sentinel stands
  bool ended_ = false;  // read(2) has reported the end of input
  bool done_ = false;   // every later read gives no value
};

}  // namespace

int main() {
  Output out;
  Input in(out);

  out << "Dyanmic Memory: Arrays\n";
  out << "How many numbers would you like to add? ";
  int totalNumbers = 0;  // stays 0 when input ends before the count
  in >> totalNumbers;

  // No block at all for a count of 0 or less. The block comes from calloc:
  // zero-filled, and a large one not even touched until it is written.
  std::unique_ptr<int[], FreeBlock> myArray;
  if (totalNumbers > 0) {
    myArray.reset(static_cast<int*>(std::calloc(totalNumbers, sizeof(int))));
    if (!myArray) {
      out.flush();
      fatal("not enough memory for " + std::to_string(totalNumbers) +
            " numbers");
    }
    preferHugePages(myArray.get(), sizeof(int) * totalNumbers);
  }

  for (int i = 0; i < totalNumbers; ++i) {
    out << "Enter a number: ";
    int tmp = 0;  // stays 0 when the read gives no value
    in >> tmp;
    // A 0 is in place already. Not writing it leaves untouched memory alone,
    // which matters when input ends early before a very large count.
    if (tmp != 0) myArray[i] = tmp;
  }

  // 64 bits hold the exact total of up to 2^31 - 1 ints of either sign.
  std::int64_t sum = 0;
  for (int i = 0; i < totalNumbers; ++i) sum += myArray[i];
  out << "The sum is " << sum << endLine;

  // reset() frees the block and leaves the handle null, so neither line below
  // ever shows a dangling address.
  myArray.reset();
  out << " myArray (after delete) == " << myArray.get() << endLine;
  myArray = nullptr;
  out << " myArray (as nullptr) == " << myArray.get() << endLine;

  out << "Done!" << endLine;
  return 0;
}
