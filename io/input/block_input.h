// Blocks read from a descriptor into one buffer, with room on both sides of
// the data and a sentinel after it, for parsers that scan the bytes in place.
// Before any read that could wait, it calls what it was handed for that (the
// program flushes its output there). When it is destroyed, it gives back
// what was read ahead but not consumed, so that the next reader of a file
// starts just after the last byte consumed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "io/kernels/path.h"
#include "io/shared/fatal_error.h"
#include "io/shared/pipe_capacity.h"
#include "io/shared/wait_until_ready.h"

namespace dynamic_arrays {

// A pipe is read in 1 MiB blocks, and enlarged to hold as much where the
// system allows, so that its writer runs further ahead between reads. Files,
// and everything else, are read in 256 KiB blocks: read(2) copies a block
// into the buffer and the parser reads it straight back, and a block that
// small is still in the core's own cache by then, where 1 MiB is not.
inline constexpr std::size_t kFileBlockSize = std::size_t{1} << 18;
inline constexpr std::size_t kPipeBlockSize = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBlockSize = kPipeBlockSize;
// As a block size: the one for the kind of descriptor, chosen at the first
// read.
inline constexpr std::size_t kBlockSizeForDescriptor = 0;

// The block size for `fd`, a pipe or not; a pipe is also enlarged to hold a
// block, where the system allows (F_SETPIPE_SZ is Linux's own). A pipe that
// cannot be enlarged only gives shorter reads.
inline std::size_t blockSizeEnlargingPipe(int fd, bool isPipe) {
  if (!isPipe) return kFileBlockSize;
  raisePipeCapacity(fd, kPipeBlockSize);
  return kPipeBlockSize;
}

// What a BlockInput calls before a read that could wait for input.
template <typename T>
concept BeforeWait = std::default_initializable<T> && std::invocable<T&>;

// Nothing to do before a wait; a BlockInput with it never asks whether a
// read could wait.
struct NothingBeforeWait {
  void operator()() const {}
};

// Input from a descriptor, read in blocks of up to `blockSize` bytes.
//
// The data of the current block is [next(), end()); next() is moved on with
// consumeTo() as bytes are consumed. The paths' room (kLoadRoom) before the
// data and from end() on is always readable, and *end() is the sentinel,
// '\0'.
//
// The buffer is part of the object, and the constructor leaves it untouched
// but for one byte: a static BlockInput needs no memory at run time, and one
// made for a short test costs no clearing of a megabyte.
template <BeforeWait OnWait = NothingBeforeWait>
class BlockInput {
 public:
  static constexpr char kSentinel = '\0';
  static constexpr std::size_t kHeadroom = kLoadRoom.before;
  static constexpr std::size_t kTailroom = kLoadRoom.fromSentinel;
  static_assert(kHeadroom >= kLoadRoom.before &&
                kTailroom >= kLoadRoom.fromSentinel && kTailroom >= 1);

  explicit BlockInput(int fd, std::size_t blockSize = kBlockSizeForDescriptor)
      : fd_(fd),
        blockSize_(std::min(blockSize, kMaxBlockSize)),
        next_(data()),
        end_(data()) {
    *end_ = kSentinel;
  }
  BlockInput(const BlockInput&) = delete;
  BlockInput& operator=(const BlockInput&) = delete;

  // Gives back the unread input, and CAN END THE PROCESS: a give-back that
  // fails ends the program with status 1 and says so.
  //
  // Unread input is given back only where the offset still stands where this
  // input's own reads left it: where something else has moved it (output
  // written to the same open file, another reader of it), the next reader
  // goes on from there, as it would after the standard streams. Nothing can
  // be given back to a pipe, a socket or a terminal (ESPIPE). Any other
  // failure would lose the next reader of a file the bytes read ahead, or
  // leave the offset moved without saying so (EOVERFLOW, where offsets are
  // narrower than the file).
  //
  // After skipTo(), the offset is moved on to the byte skipped to in the
  // same way, where it still stands where this input's own reads left it.
  ~BlockInput() {
    if (consumed() == bytesRead_ || offsetError_ == ESPIPE) return;
    int error = offsetError_;
    if (error == 0) {
      const off_t offset = ::lseek(fd_, 0, SEEK_CUR);
      if (offset >= 0 && offset != offsetOf(bytesRead_)) return;
      if (offset < 0 || ::lseek(fd_, offsetOf(consumed()), SEEK_SET) < 0) {
        error = errno;
      }
    }
    if (error != 0) {
      reportFailure({"cannot give back unread input: ", std::strerror(error)});
      // A static object's destructor runs on the way out already: std::exit
      // again would be undefined.
      std::_Exit(EXIT_FAILURE);
    }
  }

  const char* next() const { return next_; }
  const char* end() const { return end_; }
  // Marks the bytes before `p`, which lies in [next(), end()], consumed.
  void consumeTo(const char* p) { next_ = p; }

  // Drops the block and goes on as if every byte before `offset` had been
  // consumed, for input that was read elsewhere (pread(2) of a regular file,
  // which leaves the descriptor's offset alone). The next refill moves the
  // offset there first, and so does the give-back. Only where fileOffset()
  // is known, and for an offset at or after the first one read.
  void skipTo(off_t offset) {
    consumedInEarlierBlocks_ =
        static_cast<std::uint64_t>(offset - offsetAtFirstRead_);
    next_ = end_ = data();
    *end_ = kSentinel;
    seekBeforeRead_ = consumedInEarlierBlocks_ != bytesRead_;
  }

  // Counts the bytes up to `offset`, read elsewhere (pread(2) of a regular
  // file), as this input's own reads: where the descriptor's offset still
  // stands where those reads left it, it is moved on to `offset`, as one
  // read up to there would have moved it, and this returns true. Where
  // something else has moved it, as another reader of the same open file
  // does, the bytes after this input's reads may be that reader's: nothing
  // is moved, and it returns false. Only where fileOffset() is known; a
  // read by another between the check and the move is a race that no
  // reader ahead of its reads can close.
  bool claimTo(off_t offset) {
    if (!adaptedToDescriptor_ || offsetError_ != 0) return false;
    if (::lseek(fd_, 0, SEEK_CUR) != offsetOf(bytesRead_) ||
        ::lseek(fd_, offset, SEEK_SET) != offset) {
      return false;
    }
    bytesRead_ = static_cast<std::uint64_t>(offset - offsetAtFirstRead_);
    return true;
  }

  // Replaces the block, all consumed, with the next one; false at the end of
  // input. A read that fails, or a wait for input that cannot be made, ends
  // input there too, and readError() keeps why. Out of line: it runs once a
  // block, and the parsing loops that call it keep their registers.
  [[gnu::noinline]] bool refill() {
    if (atEnd_) return false;
    if (!adaptedToDescriptor_) [[unlikely]]
      adaptToDescriptor();
    // Unless the read cannot wait: input already at hand (a regular file, a
    // pipe with data waiting or whose writer has gone) calls for nothing.
    // POLLERR or POLLNVAL alone promise nothing.
    if constexpr (!std::same_as<OnWait, NothingBeforeWait>) {
      if (!regularFile_) {
        pollfd entry{fd_, POLLIN, 0};
        const bool atHand =
            ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP));
        if (!atHand) onWait_();
      }
    }
    consumedInEarlierBlocks_ += static_cast<std::uint64_t>(end_ - data());
    next_ = end_ = data();
    *end_ = kSentinel;
    if (seekBeforeRead_) [[unlikely]] {
      seekBeforeRead_ = false;
      if (::lseek(fd_, offsetOf(consumedInEarlierBlocks_), SEEK_SET) < 0) {
        readError_ = errno;
        atEnd_ = true;
        return false;
      }
      bytesRead_ = consumedInEarlierBlocks_;
    }
    const std::size_t size = readSize();
    for (;;) {
      const ssize_t n = ::read(fd_, data(), size);
      if (n > 0) {
        bytesRead_ += static_cast<std::uint64_t>(n);
        end_ = data() + n;
        *end_ = kSentinel;
        return true;
      }
      if (n == 0) break;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        onWait_();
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

  // How many bytes have been consumed, counted from the first byte read.
  std::uint64_t consumed() const {
    return consumedInEarlierBlocks_ +
           static_cast<std::uint64_t>(next_ - data());
  }
  // Why a read of the descriptor failed, as errno gave it, or 0 if none has.
  int readError() const { return readError_; }

  int fd() const { return fd_; }
  // Whether the descriptor is a regular file, once the first read has
  // looked at it.
  bool regularFile() const { return regularFile_; }
  // Whether a refill may still give input.
  bool mayRefill() const { return !atEnd_; }
  // The offset in the file of the first byte not yet consumed, or -1 where
  // it has none or it is not known.
  off_t fileOffset() const {
    return adaptedToDescriptor_ && offsetError_ == 0 ? offsetOf(consumed())
                                                     : -1;
  }

 private:
  // The file offset of the byte `bytes` bytes after the first one read.
  off_t offsetOf(std::uint64_t bytes) const {
    return offsetAtFirstRead_ + static_cast<off_t>(bytes);
  }

  // How much the next read asks for: a block, or less where the offset is
  // known and lies so near the largest a file can have that a block's read
  // would cross it. Such a read fails (EINVAL) rather than come back short.
  std::size_t readSize() const {
    if (offsetError_ != 0) return blockSize_;
    const auto room = static_cast<std::uint64_t>(
        std::numeric_limits<off_t>::max() - offsetOf(bytesRead_));
    return static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, room));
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
      blockSize_ =
          blockSizeEnlargingPipe(fd_, known && S_ISFIFO(status.st_mode));
    }
  }

  char* data() { return storage_ + kHeadroom; }
  const char* data() const { return storage_ + kHeadroom; }

  int fd_;
  [[no_unique_address]] OnWait onWait_;
  std::size_t blockSize_;
  const char* next_;  // the first byte not yet consumed
  char* end_;         // the end of the data, where the sentinel stands
  std::uint64_t consumedInEarlierBlocks_ = 0;
  // Every byte this input's own reads took from the descriptor: they left
  // the offset that many bytes after offsetAtFirstRead_.
  std::uint64_t bytesRead_ = 0;
  bool seekBeforeRead_ = false;  // skipTo() has moved past the reads
  bool adaptedToDescriptor_ = false;
  bool regularFile_ = false;  // reads never wait
  bool atEnd_ = false;        // read(2) has reported the end of input
  int readError_ = 0;
  // The descriptor's offset before the first read, or -1, and then
  // offsetError_ says why (ESPIPE where it has none).
  off_t offsetAtFirstRead_ = -1;
  int offsetError_ = 0;
  char storage_[kHeadroom + kMaxBlockSize + kTailroom];
};

}  // namespace dynamic_arrays
