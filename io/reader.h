// The reader: ints read from blocks of input in place, exactly as
// `std::istream >> int` parses them, state included. The common token goes
// through the fast path (reader_fast_path.h), or, many at a time, through
// the AVX2 path (reader_avx2_path.h), every other byte by byte through the
// exact path here; the blocks, the wait before a read and the
// give-back of unread input are block_input.h's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "io/block_input.h"
#include "io/reader_avx2_path.h"
#include "io/reader_fast_path.h"

namespace dynamic_arrays {

// White space as `std::istream` skips it in the "C" locale.
constexpr bool isWhiteSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// The same by table, indexed by the byte as unsigned: one load and one
// compare a byte, for the loop before the fast path.
inline constexpr auto kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = isWhiteSpace(static_cast<char>(c));
  }
  return table;
}();

// The ways the reader can take the ints at hand: one token a step on the
// fast path, or many on the AVX2 path, where the build and the processor
// have it, with the fast path for what it stops before.
enum class AtHandPath { kOneToken, kAvx2 };

// The fastest way this build has on this processor.
inline AtHandPath fastestAtHandPath() {
  return avx2Runs() ? AtHandPath::kAvx2 : AtHandPath::kOneToken;
}

// Ints read from the blocks of a BlockInput, exactly as `std::istream >> int`
// reads them, state included. failed() and ended() follow the stream's
// failbit and eofbit. `OnWait` is called before a read that could wait.
//
// Destroying a reader gives back what it read ahead but did not consume, and
// CAN END THE PROCESS, where that fails (BlockInput's destructor says how).
template <BeforeWait OnWait = NothingBeforeWait>
class BasicReader {
 public:
  explicit BasicReader(int fd, std::size_t blockSize = kBlockSizeForDescriptor)
      : in_(fd, blockSize) {}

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
  BasicReader& operator>>(int& value) {
    // Inline, so that reads after a failure and common tokens cost no call.
    if (state_ != 0) [[unlikely]] {
      state_ |= kFailed;
      return *this;
    }
    // At the end of the data, the sentinel sends the token to the exact path.
    const char* p = pastWhiteSpace(in_.next());
    if (const char* end = parseOnFastPath(p, in_.end(), value)) [[likely]] {
      in_.consumeTo(end);
      return *this;
    }
    in_.consumeTo(p);
    readOnExactPath(value);
    return *this;
  }

  // Reads the ints at hand, up to `count` of them, into to[0], to[1], ...,
  // and returns how many: the tokens ahead in the block that operator>>
  // would read each on its fast path, without reading the descriptor. It
  // stops before the first other token (one without digits, too long, out of
  // range, or reaching the end of the block), which operator>> reads. Each
  // is read as operator>> reads it, and consumed() then stands just after
  // the last, as after that many calls of operator>>; no entry past the last
  // is written. As nothing is read, nothing waits between them: what a
  // caller writes before each of them may be written after them all.
  //
  // `path` says how: on the processor's fastest path by default; the tests
  // ask for each path the processor can run.
  std::size_t readAtHand(int* to, std::size_t count,
                         AtHandPath path = fastestAtHandPath()) {
    if (state_ != 0) return 0;
    const char* const end = in_.end();
    const char* next = in_.next();
    std::size_t taken = 0;
    while (taken < count) {
      // Many tokens a step while it takes them, then one, whatever the
      // many-at-a-time path stopped before.
      if (path == AtHandPath::kAvx2) {
        next = parseManyOnAvx2Path(next, to + taken, count - taken, taken);
        if (taken == count) break;
      }
      const char* const after =
          parseOnFastPath(pastWhiteSpace(next), end, to[taken]);
      if (after == nullptr) break;
      next = after;
      ++taken;
    }
    // The white space before a token not taken stays, as it would after
    // operator>>.
    in_.consumeTo(next);
    return taken;
  }

  // False once input has failed or ended: every read from then on fails.
  bool good() const { return state_ == 0; }
  // Why a read of the descriptor failed, as errno gave it, or 0 if none has.
  // A failed read ends input as its end does, so the dialogue runs on as
  // for input cut there; but input that could not be read is no success.
  int readError() const { return in_.readError(); }
  bool failed() const { return state_ & kFailed; }
  bool ended() const { return state_ & kEnded; }
  // How many bytes of input have been consumed, counted from the first byte
  // this reader read.
  std::uint64_t consumed() const { return in_.consumed(); }

 private:
  // The exact path: does the work of operator>> for any token, byte by byte,
  // while input can still give values. Out of line, it has registers to
  // itself instead of sharing main's.
  [[gnu::noinline]] void readOnExactPath(int& value) {
    if (!skipSpace()) {
      state_ |= kEnded | kFailed;
      return;
    }
    const char* p = in_.next();
    // Without a branch: signs come in no pattern a predictor could learn.
    const bool negative = *p == '-';
    in_.consumeTo(p + (negative | (*p == '+')));

    // Leading zeros add nothing; ten significant digits cannot wrap the
    // 64-bit magnitude, and more are out of range whatever it holds. So no
    // run of digits, however long, needs a test inside the loop. A number may
    // go on into the next block, and a sign may end a block.
    std::uint64_t magnitude = 0;
    std::size_t significant = 0;
    bool anyDigit = false;
    for (;;) {
      const char* const start = in_.next();
      p = start;
      if (significant == 0) {
        while (*p == '0') ++p;
      }
      const char* const first = p;
      for (unsigned digit; (digit = digitValue(*p)) < 10; ++p) {
        magnitude = magnitude * 10 + digit;
      }
      significant += static_cast<std::size_t>(p - first);
      anyDigit = anyDigit || p != start;
      in_.consumeTo(p);
      if (p != in_.end()) break;
      if (!in_.refill()) {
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

  // The first byte from `p` on that is not white space, before the fast
  // path. A loop, not arithmetic: its branches are predicted, so that the
  // load of the token does not wait for the loads of the white space.
  static const char* pastWhiteSpace(const char* p) {
    while (kWhiteSpace[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  // The value of a decimal digit; 10 or more for any other character.
  static unsigned digitValue(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
  }

  // Moves past white space; false if input ends first.
  bool skipSpace() {
    for (;;) {
      const char* p = in_.next();
      while (isWhiteSpace(*p)) ++p;
      in_.consumeTo(p);
      if (p != in_.end()) return true;
      if (!in_.refill()) return false;
    }
  }

  // The stream's failbit and eofbit, in one byte that one test reads.
  enum : std::uint8_t { kFailed = 1, kEnded = 2 };
  BlockInput<OnWait> in_;
  std::uint8_t state_ = 0;
};

// A reader with nothing to do before a wait.
using Reader = BasicReader<>;

}  // namespace dynamic_arrays
