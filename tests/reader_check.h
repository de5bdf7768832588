// Holds the program's reader to `std::istringstream >> int`: the same text is
// read with both, and after every read the value, the failed and ended state
// and the position where extraction stopped must agree. Used by the unit tests
// and by the fuzz target.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "buffered_io.h"

namespace testing_support {

// A descriptor from which each read(2) returns the next piece of a text, then
// the end of input: a sequenced-packet socket keeps the pieces apart. Pieces
// are given by `sizes`, used in turn and over again; each must be at most the
// size the reader asks for, or the rest of the piece is lost.
class Feed {
 public:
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
    while (next_ < pieces_.size() && send(pieces_[next_], MSG_DONTWAIT)) {
      ++next_;
    }
    if (next_ == pieces_.size()) {
      ::shutdown(writeFd_, SHUT_WR);
    } else {
      writer_ = std::thread([this] {
        while (next_ < pieces_.size() && send(pieces_[next_], 0)) ++next_;
        ::shutdown(writeFd_, SHUT_WR);
      });
    }
  }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  ~Feed() {
    // Closing the reading side first stops a writer still waiting for room.
    ::close(readFd_);
    if (writer_.joinable()) writer_.join();
    ::close(writeFd_);
  }

  int fd() const { return readFd_; }

 private:
  // False once the piece cannot be sent now (or ever).
  bool send(std::string_view piece, int flags) {
    for (;;) {
      if (::send(writeFd_, piece.data(), piece.size(), flags | MSG_NOSIGNAL) >=
          0) {
        return true;
      }
      if (errno != EINTR) return false;
    }
  }

  int readFd_ = -1;
  int writeFd_ = -1;
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
  std::thread writer_;
};

// Reads `text` with an Input of `blockSize` fed in pieces of `sizes` (each at
// most `blockSize`), and with std::istringstream, until each has failed and
// then given no value once more. Returns the first difference, or "" if there
// is none.
inline std::string firstDifference(std::string_view text, std::size_t blockSize,
                                   std::span<const std::size_t> sizes) {
  Feed feed(text, sizes);
  // One Input, made anew in place for each text: allocating its megabyte
  // of buffer each time would slow the fuzzer several times over.
  static std::optional<dynamic_arrays::Input> input;
  input.emplace(feed.fd(), nullptr, blockSize);
  struct Release {
    ~Release() { input.reset(); }
  } release;
  std::istringstream stream{std::string(text)};
  // Two sentinels in turn: a read that stores nothing keeps its sentinel, so a
  // value given by one side only shows as a different value.
  constexpr int kSentinels[] = {std::numeric_limits<int>::min() + 12345, 54321};
  int failedReads = 0;
  for (std::size_t read = 0;; ++read) {
    int got = kSentinels[read % 2];
    int expected = got;
    *input >> got;
    stream >> expected;
    const auto position = static_cast<std::uint64_t>(
        stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in));
    std::ostringstream difference;
    if (got != expected) {
      difference << "value " << got << ", expected " << expected;
    } else if (input->failed() != stream.fail()) {
      difference << "failed " << input->failed() << ", expected "
                 << stream.fail();
    } else if (input->ended() != stream.eof()) {
      difference << "ended " << input->ended() << ", expected " << stream.eof();
    } else if (input->consumed() != position) {
      difference << "consumed " << input->consumed() << " bytes, expected "
                 << position;
    }
    if (!difference.str().empty()) {
      difference << " at read " << read + 1 << ", block size " << blockSize;
      return difference.str();
    }
    if (stream.fail() && ++failedReads == 2) return "";
  }
}

}  // namespace testing_support
