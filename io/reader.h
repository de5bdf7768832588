// The reader: standard input read in blocks and parsed in place, exactly as
// `std::istream >> int` parses it, state included. It is tied to a writer,
// which it flushes before any read that could wait, so that every prompt is
// on screen before the program waits for its answer; and it gives back what
// it read ahead but did not consume, so that the next reader of a file
// starts where `std::istream` would have stopped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/fatal_error.h"
#include "io/reader_fast_path.h"
#include "io/wait_until_ready.h"
#include "io/writer.h"

namespace dynamic_arrays {

// White space as `std::istream` skips it in the "C" locale.
constexpr bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// The same by table, indexed by the byte as unsigned: before the fast path,
// half the instructions of the tests.
inline constexpr auto kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = isWhiteSpace(static_cast<char>(c));
  return table;
}();

// Input from a descriptor, read in blocks of up to `blockSize` bytes.
// failed() and ended() follow the stream's failbit and eofbit. A tied Writer
// is flushed whenever a read of the descriptor could block.
//
// When the Reader is destroyed, what it read ahead but did not consume is
// given back: on a seekable descriptor the offset is moved back to just after
// the last byte consumed. Nothing can be given back to a pipe.
//
// The buffer is part of the object, and the constructor leaves it untouched
// but for one byte: a static Reader needs no memory at run time, and one made
// for a short test costs no clearing of a megabyte.
class Reader {
 public:
  // A pipe is read in 1 MiB blocks, and enlarged to hold as much where the
  // system allows, so that its writer runs further ahead between reads.
  // Files, and everything else, are read in 256 KiB blocks: read(2) copies a
  // block into the buffer and the parser reads it straight back, and a block
  // that small is still in the core's own cache by then, where 1 MiB is not.
  static constexpr std::size_t kFileBlockSize = std::size_t{1} << 18;
  static constexpr std::size_t kPipeBlockSize = std::size_t{1} << 20;
  static constexpr std::size_t kMaxBlockSize = kPipeBlockSize;
  // As the block size: the one for the kind of descriptor, chosen when the
  // reader first reads it.
  static constexpr std::size_t kBlockSizeForDescriptor = 0;

  // The block size for `fd`, a pipe or not. A pipe is enlarged to hold a
  // block where the system allows (F_SETPIPE_SZ is Linux's own); if it cannot
  // be, reads are only shorter.
  static std::size_t blockSizeFor([[maybe_unused]] int fd, bool isPipe) {
    if (!isPipe) return kFileBlockSize;
#ifdef F_SETPIPE_SZ
    if (::fcntl(fd, F_GETPIPE_SZ) < static_cast<int>(kPipeBlockSize)) {
      ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kPipeBlockSize));
    }
#endif
    return kPipeBlockSize;
  }

  explicit Reader(int fd, Writer* tied = nullptr,
                  std::size_t blockSize = kBlockSizeForDescriptor)
      : fd_(fd),
        tied_(tied),
        blockSize_(std::min(blockSize, kMaxBlockSize)),
        next_(storage_ + kHeadroom),
        end_(storage_ + kHeadroom) {
    *end_ = kSentinel;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Runs on every way out of the program, std::exit included, as the Reader
  // is static there. Unread input is given back only where the offset still
  // stands where this reader's own reads left it: where something else has
  // moved it (output written to the same open file, another reader of it),
  // the next reader goes on from there, as it would after the standard
  // streams. Nothing can be given back to a pipe, a socket or a terminal
  // (ESPIPE). Any other failure would lose the next reader of a file the
  // bytes read ahead, or leave the offset moved without saying so (EOVERFLOW,
  // where offsets are narrower than the file): that ends the program with
  // status 1 and says so.
  ~Reader() {
    const auto unread = static_cast<off_t>(end_ - next_);
    if (unread == 0 || offsetError_ == ESPIPE) return;
    int error = offsetError_;
    if (error == 0) {
      const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
      if (offset < 0) {
        error = errno;
      } else if (offset !=
                 offsetAtFirstRead_ + static_cast<off_t>(bytesRead())) {
        return;
      } else if (::lseek(fd_, offset - unread, SEEK_SET) < 0) {
        error = errno;
      }
    }
    if (error != 0) {
      reportFailure({"cannot give back unread input: ", std::strerror(error)});
      // Already on the way out: std::exit again would be undefined.
      std::_Exit(EXIT_FAILURE);
    }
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
  Reader& operator>>(int& value) {
    // Inline, so that prompts after a failure and common tokens cost no call.
    if (state_ != 0) [[unlikely]] {
      state_ |= kFailed;
      return *this;
    }
#ifdef DYNAMIC_ARRAYS_READER_FAST_PATH
    // At the end of the data, the sentinel sends the token to the exact path.
    const char* p = next_;
    // A loop, not arithmetic: its branches are predicted, so that the load
    // of the token does not wait for the loads of the white space.
    while (kWhiteSpace[static_cast<unsigned char>(*p)]) ++p;
    if (const char* end = parseOnFastPath(p, end_, value)) [[likely]] {
      next_ = end;
      return *this;
    }
    next_ = p;
#endif
    readOnExactPath(value);
    return *this;
  }

  // False once input has failed or ended: every read from then on fails.
  bool good() const { return state_ == 0; }
  // Why a read of the descriptor failed, as errno gave it, or 0 if none has.
  // A failed read ends input as its end does, so the dialogue runs on as
  // for input cut there; but input that could not be read is no success.
  int readError() const { return readError_; }
  bool failed() const { return state_ & kFailed; }
  bool ended() const { return state_ & kEnded; }
  // How many bytes of input have been consumed, counted from the first byte
  // this Reader read.
  std::uint64_t consumed() const {
    return consumedInEarlierBlocks_ +
           static_cast<std::uint64_t>(next_ - data());
  }

 private:
  // Follows the data in the buffer. Being neither a digit nor white space, it
  // stops the scanning loops without a bounds test of their own.
  static constexpr char kSentinel = '\0';

  // The exact path: does the work of operator>> for any token, byte by byte,
  // while input can still give values. Out of line, it has registers to
  // itself instead of sharing main's.
  [[gnu::noinline]] void readOnExactPath(int& value) {
    if (!skipSpace()) {
      state_ |= kEnded | kFailed;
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
        state_ |= kEnded;
        break;
      }
    }

    const std::uint64_t limit =
        negative ? std::uint64_t{1} << 31 : std::numeric_limits<int>::max();
    if (!anyDigit) {
      value = 0;
      state_ |= kFailed;
    } else if (significant > 10 || magnitude > limit) {
      value = negative ? std::numeric_limits<int>::min()
                       : std::numeric_limits<int>::max();
      state_ |= kFailed;
    } else {
      value = static_cast<int>(negative ? -static_cast<std::int64_t>(magnitude)
                                        : static_cast<std::int64_t>(magnitude));
    }
  }

  // The value of a decimal digit; 10 or more for any other character.
  static unsigned digitValue(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
  }

  // Moves past white space; false if input ends first.
  bool skipSpace() {
    for (;;) {
      const char* p = next_;
      while (isWhiteSpace(*p)) ++p;
      next_ = p;
      if (p != end_) return true;
      if (!refill()) return false;
    }
  }

  // Reads the next block of input; false at its end. A read that fails, or a
  // wait for input that cannot be made, ends input there too, and
  // readError_ keeps why. Out of line: it runs once a block, and the parsing
  // loops keep their registers.
  [[gnu::noinline]] bool refill() {
    if (atEnd_) return false;
    if (!adaptedToDescriptor_) [[unlikely]]
      adaptToDescriptor();
    // The tied output is flushed unless the read cannot block: input already
    // at hand (a regular file, a pipe with data waiting or whose writer has
    // gone) leaves it to collect. POLLERR or POLLNVAL alone promise nothing.
    if (tied_ != nullptr && !regularFile_) {
      pollfd entry{fd_, POLLIN, 0};
      const bool atHand =
          ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP));
      if (!atHand) tied_->flush();
    }
    consumedInEarlierBlocks_ += static_cast<std::uint64_t>(end_ - data());
    next_ = end_ = data();
    *end_ = kSentinel;
    for (;;) {
      const ssize_t n = ::read(fd_, data(), blockSize_);
      if (n > 0) {
        end_ = data() + n;
        *end_ = kSentinel;
        return true;
      }
      if (n == 0) break;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (tied_ != nullptr) tied_->flush();
        if (!waitUntilReady(fd_, POLLIN)) {
          readError_ = errno;
          break;
        }
      } else if (errno != EINTR) {
        readError_ = errno;
        break;
      }
    }
    atEnd_ = true;
    return false;
  }

  // Every byte read from the descriptor so far.
  std::uint64_t bytesRead() const {
    return consumedInEarlierBlocks_ + static_cast<std::uint64_t>(end_ - data());
  }

  // Looks at the descriptor once, before the first read. A regular file is
  // always at hand, so it needs no poll before each block. The offset is
  // where the give-back checks that no one else has moved it since.
  void adaptToDescriptor() {
    adaptedToDescriptor_ = true;
    offsetAtFirstRead_ = ::lseek(fd_, 0, SEEK_CUR);
    if (offsetAtFirstRead_ < 0) offsetError_ = errno;
    struct stat status;
    const bool known = ::fstat(fd_, &status) == 0;
    regularFile_ = known && S_ISREG(status.st_mode);
    if (blockSize_ == kBlockSizeForDescriptor) {
      blockSize_ = blockSizeFor(fd_, known && S_ISFIFO(status.st_mode));
    }
  }

  int fd_;
  Writer* tied_;
  std::size_t blockSize_;
  const char* next_;  // the first byte not yet consumed
  char* end_;         // the end of the data, where the sentinel stands
  std::uint64_t consumedInEarlierBlocks_ = 0;
  bool adaptedToDescriptor_ = false;
  bool regularFile_ = false;  // reads never wait
  bool atEnd_ = false;        // read(2) has reported the end of input
  int readError_ = 0;
  // The descriptor's offset before the first read, or -1, and then
  // offsetError_ says why (ESPIPE where it has none).
  off_t offsetAtFirstRead_ = -1;
  int offsetError_ = 0;
  // The stream's failbit and eofbit, in one byte that one test reads.
  enum : std::uint8_t { kFailed = 1, kEnded = 2 };
  std::uint8_t state_ = 0;
  // The data of the current block starts after kHeadroom bytes and is
  // followed by the sentinel and kHeadroom bytes more, so that the fast path
  // may load 16 bytes on either side of any byte of a token.
  static constexpr std::size_t kHeadroom = 16;
  char* data() { return storage_ + kHeadroom; }
  const char* data() const { return storage_ + kHeadroom; }
  char storage_[kHeadroom + kMaxBlockSize + 1 + kHeadroom];
};

}  // namespace dynamic_arrays
