// Holds the program's reader to `std::istringstream >> int`: the same text is
// read with both, and after every read the value, the failed and ended state
// and the position where extraction stopped must agree. Used by the unit tests
// and by the fuzz target.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/input/reader.h"

namespace testing_support {

// The kinds of descriptor for which the reader chooses a block size of its
// own.
enum class FeedKind { kFile, kPipe };

inline void PrintTo(FeedKind kind, std::ostream* os) {
  *os << (kind == FeedKind::kFile ? "a file" : "a pipe");
}

// A descriptor that gives a text, then the end of input.
class Feed {
 public:
  // A sequenced-packet socket, which keeps apart pieces of `sizes`, used in
  // turn and over again; each must be at most the size the reader asks for,
  // or the rest of the piece is lost.
  static Feed inPackets(std::string_view text,
                        std::span<const std::size_t> sizes) {
    return Feed(text, sizes);
  }
  // A regular file holding `text`, read in whole blocks by nature.
  static Feed fromFile(std::string_view text) {
    return Feed(text, FeedKind::kFile);
  }
  // A pipe holding `text`. It is filled to the reader's pipe block size
  // before the reader starts, so that its first read, too, returns a whole
  // block; a writer thread writes the rest.
  static Feed fromPipe(std::string_view text) {
    return Feed(text, FeedKind::kPipe);
  }
  // From a file or a pipe, as `kind` says.
  static Feed of(FeedKind kind, std::string_view text) {
    return kind == FeedKind::kFile ? fromFile(text) : fromPipe(text);
  }

  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  ~Feed() {
    // Closing the reading side first stops a writer still waiting for room.
    ::close(readFd_);
    if (writer_.joinable()) writer_.join();
    if (writeFd_ >= 0) ::close(writeFd_);
  }

  int fd() const { return readFd_; }

 private:
  // Made only in place, by the factories above: a writer thread keeps the
  // object's address.
  Feed(std::string_view text, std::span<const std::size_t> sizes) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
      throw std::runtime_error("socketpair failed");
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    for (std::size_t at = 0, k = 0; at < text.size();
         k = (k + 1) % sizes.size()) {
      const std::size_t size = std::min(text.size() - at, sizes[k]);
      pieces_.push_back(text.substr(at, size));
      at += size;
    }
    // Most inputs fit the socket's buffer, which is made as large as the
    // system allows; a writer thread sends the rest.
    const int room = 4 << 20;
    ::setsockopt(writeFd_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    while (next_ < pieces_.size() && sendPiece(MSG_DONTWAIT)) ++next_;
    if (next_ == pieces_.size()) {
      ::shutdown(writeFd_, SHUT_WR);
    } else {
      writer_ = std::thread([this] {
        while (next_ < pieces_.size() && sendPiece(0)) ++next_;
        ::shutdown(writeFd_, SHUT_WR);
      });
    }
  }

  Feed(std::string_view text, FeedKind kind) {
    if (kind == FeedKind::kFile) {
      std::FILE* file = std::tmpfile();
      if (file == nullptr) throw std::runtime_error("tmpfile failed");
      readFd_ = ::dup(::fileno(file));
      const bool written =
          std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
          std::fflush(file) == 0;
      std::fclose(file);
      if (readFd_ < 0 || !written || ::lseek(readFd_, 0, SEEK_SET) != 0) {
        throw std::runtime_error("cannot write a temporary file");
      }
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    // A reader that stops early must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
#ifdef F_SETPIPE_SZ
    ::fcntl(writeFd_, F_SETPIPE_SZ,
            static_cast<int>(dynamic_arrays::kPipeBlockSize));
#endif
    pieces_.push_back(text);
    ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) | O_NONBLOCK);
    writeSome();
    ::fcntl(writeFd_, F_SETFL, ::fcntl(writeFd_, F_GETFL) & ~O_NONBLOCK);
    writer_ = std::thread([this] {
      while (!pieces_[0].empty() && writeSome()) {
      }
      ::close(writeFd_);
      writeFd_ = -1;
    });
  }

  // False once the piece cannot be sent now (or ever).
  bool sendPiece(int flags) {
    const std::string_view piece = pieces_[next_];
    for (;;) {
      if (::send(writeFd_, piece.data(), piece.size(), flags | MSG_NOSIGNAL) >=
          0) {
        return true;
      }
      if (errno != EINTR) return false;
    }
  }

  // Writes as much of the pipe's text as one write takes; false once no more
  // can be written now (or ever).
  bool writeSome() {
    std::string_view& rest = pieces_[0];
    const ssize_t n = ::write(writeFd_, rest.data(), rest.size());
    if (n < 0) return errno == EINTR;
    rest.remove_prefix(static_cast<std::size_t>(n));
    return true;
  }

  int readFd_ = -1;
  int writeFd_ = -1;
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
  std::thread writer_;
};

// How the reader is asked for ints: one at a time with operator>>, or as
// the program asks, the ints at hand in one step (readAtHand, up to a
// batch's size, on one of its paths), then one with operator>>, over and
// over.
struct ReadsOf {
  static constexpr std::size_t kOneAtATime = 0;
  static constexpr std::size_t kAnySize =
      std::numeric_limits<std::size_t>::max();
  std::size_t batchSize = kOneAtATime;
  const dynamic_arrays::Path* path = nullptr;  // for batches
};
// Every way the tests ask: one at a time; then on each path this processor
// runs (dynamic_arrays::runnablePaths()), batches that end before the ints
// at hand do, or, on a path that takes many at a time, inside its first
// step, and batches as large as any input.
inline const std::vector<ReadsOf>& everyWayOfReading() {
  static const std::vector<ReadsOf> ways = [] {
    std::vector<ReadsOf> all = {{ReadsOf::kOneAtATime}};
    for (const dynamic_arrays::Path* path : dynamic_arrays::runnablePaths()) {
      const std::size_t many = path->manyAtATimeFrom;
      all.push_back({many == 0 ? 3 : many + 5, path});
      all.push_back({ReadsOf::kAnySize, path});
    }
    return all;
  }();
  return ways;
}

inline std::string describe(ReadsOf reads) {
  if (reads.batchSize == ReadsOf::kOneAtATime) return "one at a time";
  std::string text =
      reads.batchSize == ReadsOf::kAnySize
          ? "in batches of any size"
          : "in batches of up to " + std::to_string(reads.batchSize);
  return text + " on the " + reads.path->name + " path";
}

// Reads `text` with `reader`, and with std::istringstream, until each has
// failed and then given no value once more. Returns the first difference, or
// "" if there is none.
inline std::string firstDifference(std::string_view text,
                                   dynamic_arrays::Reader& reader,
                                   ReadsOf reads = {}) {
  std::istringstream stream{std::string(text)};
  const auto streamPosition = [&] {
    return static_cast<std::uint64_t>(
        stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
  };
  // Two sentinels in turn: a read that stores nothing keeps its sentinel, so a
  // value given by one side only shows as a different value.
  constexpr int kSentinels[] = {std::numeric_limits<int>::min() + 12345, 54321};
  // The value and the state after a read, and the position where
  // `atPosition` (the reader has one only after the last of a batch).
  const auto differs = [&](int got, int expected, bool atPosition = true) {
    std::ostringstream difference;
    if (got != expected) {
      difference << "value " << got << ", expected " << expected;
    } else if (reader.failed() != stream.fail()) {
      difference << "failed " << reader.failed() << ", expected "
                 << stream.fail();
    } else if (reader.ended() != stream.eof()) {
      difference << "ended " << reader.ended() << ", expected " << stream.eof();
    } else if (atPosition && reader.consumed() != streamPosition()) {
      difference << "consumed " << reader.consumed() << " bytes, expected "
                 << streamPosition();
    }
    return difference.str();
  };
  // Room for every int of the text, and for a chunk of the AVX2 path's even
  // where the text is short.
  std::vector<int> batch(std::min<std::size_t>(
      reads.batchSize, std::max<std::size_t>(text.size() / 2 + 1, 64)));
  int failedReads = 0;
  for (std::size_t read = 0;;) {
    if (!batch.empty()) {
      std::fill(batch.begin(), batch.end(), kSentinels[read % 2]);
      const std::size_t taken =
          reader.readAtHand(batch.data(), batch.size(), *reads.path);
      if (taken > batch.size()) return "took more ints than there was room for";
      if (std::any_of(
              batch.begin() + static_cast<std::ptrdiff_t>(taken), batch.end(),
              [&](int entry) { return entry != kSentinels[read % 2]; })) {
        return "wrote an entry past the " + std::to_string(taken) +
               " ints it took, at read " + std::to_string(read);
      }
      for (std::size_t k = 0; k < taken; ++k) {
        int expected = kSentinels[read % 2];
        stream >> expected;
        ++read;
        if (std::string difference =
                differs(batch[k], expected, k + 1 == taken);
            !difference.empty()) {
          return difference + " at read " + std::to_string(read) + ", " +
                 std::to_string(k + 1) + " of " + std::to_string(taken) +
                 " read at hand";
        }
      }
    }
    int got = kSentinels[read % 2];
    int expected = got;
    reader >> got;
    stream >> expected;
    ++read;
    if (std::string difference = differs(got, expected); !difference.empty()) {
      return difference + " at read " + std::to_string(read);
    }
    if (stream.fail() && ++failedReads == 2) return "";
  }
}

// The reader of `blockSize`, or of its own block size where that is
// kBlockSizeForDescriptor, made anew in place on `fd` for each text:
// allocating its megabyte of buffer each time would slow the fuzzer several
// times over.
inline std::string firstDifference(std::string_view text, const Feed& feed,
                                   std::size_t blockSize, ReadsOf reads) {
  static std::optional<dynamic_arrays::Reader> reader;
  reader.emplace(feed.fd(), blockSize);
  struct Release {
    ~Release() { reader.reset(); }
  } release;
  std::string difference = firstDifference(text, *reader, reads);
  if (!difference.empty()) {
    difference += blockSize == dynamic_arrays::kBlockSizeForDescriptor
                      ? ", the reader's own block size"
                      : ", block size " + std::to_string(blockSize);
    difference += ", read " + describe(reads);
  }
  return difference;
}

// `text` fed in pieces of `sizes` (each at most `blockSize`) to a reader of
// `blockSize`, read in each way of everyWayOfReading().
inline std::string firstDifference(std::string_view text, std::size_t blockSize,
                                   std::span<const std::size_t> sizes) {
  for (const ReadsOf reads : everyWayOfReading()) {
    const Feed feed = Feed::inPackets(text, sizes);
    std::string difference = firstDifference(text, feed, blockSize, reads);
    if (!difference.empty()) return difference;
  }
  return "";
}

// `text` from a file or a pipe, read in the reader's own blocks for it, in
// each way of everyWayOfReading().
inline std::string firstDifference(std::string_view text, FeedKind kind) {
  for (const ReadsOf reads : everyWayOfReading()) {
    const Feed feed = Feed::of(kind, text);
    std::string difference = firstDifference(
        text, feed, dynamic_arrays::kBlockSizeForDescriptor, reads);
    if (!difference.empty()) return difference;
  }
  return "";
}

}  // namespace testing_support
