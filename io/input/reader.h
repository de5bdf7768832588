// The reader: ints read from blocks of input in place, exactly as
// `std::istream >> int` parses them, state included. The common token goes
// through the processor's path (kernels/paths.h: one token a step on the
// SSE2 path, many at a time on the AVX2 path), every other byte by byte
// through the exact reading here, and many ints of a large file through a
// segmented read (segments/segmented_read.h), when the policy for it
// (when_to_segment.h) says so; the blocks, the wait before a read and the
// give-back of unread input are block_input.h's.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "io/input/block_input.h"
#include "io/input/when_to_segment.h"
#include "io/kernels/bytes.h"
#include "io/kernels/paths.h"
#include "io/segments/segmented_read.h"
#include "io/shared/prompt_schedule.h"

namespace dynamic_arrays {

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
    // At the end of the data, the sentinel sends the token to the exact
    // reading.
    const char* p = pastWhiteSpace(in_.next());
    if (const char* end = parseCommonToken(p, in_.end(), value)) [[likely]] {
      in_.consumeTo(end);
      return *this;
    }
    in_.consumeTo(p);
    readExactly(value);
    return *this;
  }

  // Reads the ints at hand, up to `count` of them, into to[0], to[1], ...,
  // and returns how many: the tokens ahead in the block that operator>>
  // would read each as a common token, without reading the descriptor. It
  // stops before the first other token (one without digits, too long, out of
  // range, or reaching the end of the block), which operator>> reads. Each
  // is read as operator>> reads it, and consumed() then stands just after
  // the last, as after that many calls of operator>>; no entry past the last
  // is written. As nothing is read, nothing waits between them: what a
  // caller writes before each of them may be written after them all.
  //
  // `path` says how: the processor's best by default; the tests ask for
  // each path the processor runs.
  std::size_t readAtHand(int* to, std::size_t count,
                         const Path& path = chosenPath()) {
    if (state_ != 0) return 0;
    const AtHand atHand = path.takeAtHand(in_.next(), in_.end(), to, count);
    // The white space before a token not taken stays, as it would after
    // operator>>.
    in_.consumeTo(atHand.next);
    return atHand.taken;
  }

  // Whether readInSegments() is worth a try for `owed` more ints: on a
  // regular file, while input can still give values, for many of them, and
  // not soon after a try that took few. Cheap enough to ask often.
  bool segmentsWorthTrying(std::size_t owed) const {
    return state_ == 0 && in_.regularFile() && in_.mayRefill() &&
           whenToSegment_.worthTrying(owed, in_.consumed());
  }

  // What readInSegments() read: how many ints, where the reader would stand
  // after the last of them, and their sum.
  struct InSegments {
    std::size_t taken = 0;
    off_t end = 0;
    std::int64_t sum = 0;
  };

  // Reads on in segments of the file (io/segments/segmented_read.h): up to
  // `count` ints into to[0], to[1], ..., on several threads, exactly the
  // ints that as many calls of operator>> would read, as far as each is a
  // token that the paths take and that is followed by white space, and
  // none that reaches the file's end. Requires: to[0] to to[count - 1] all
  // 0. It holds offsets in `schedule` for the writes among the entries it
  // may take, and gives there where the reader would stand at each write
  // taken. A file that schedule.outputFd also writes, whose bytes the
  // output could change, is left to operator>>: nothing is taken.
  //
  // The descriptor's offset is moved on to `end` at once, where it still
  // stands where the reader's own reads left it; where something else has
  // moved it, nothing is taken (BlockInput::claimTo). The reader itself
  // stands where it stood until the caller moves it with skipTo(), to the
  // schedule's offsets, and at last to `end`.
  InSegments readInSegments(int* to, std::size_t count,
                            PromptSchedule& schedule) {
    InSegments read;
    const off_t start = in_.fileOffset();
    read.end = start;
    SegmentPlan plan;
    if (!whenToSegment_.plan(in_.fd(), start, schedule.outputFd, in_.consumed(),
                             plan)) {
      return read;
    }
    // A token and the white space after it take two bytes at least.
    const auto most = static_cast<std::size_t>(std::min<std::uint64_t>(
        count, static_cast<std::uint64_t>(plan.limit - start) / 2 + 1));
    if (!schedule.holdOffsetsFor(most)) return read;
    const SegmentedInts ints = readSegments(plan, to, most, schedule);
    // The bytes after this reader's own reads are its only where no one
    // else has read them meanwhile. Where another reader of the same open
    // file has, the ints go back to 0 and the reader goes on from where
    // that reader left the offset, as one reader would; and from then on
    // its offsets no longer say where its bytes lie in the file.
    if (ints.taken != 0 && !in_.claimTo(ints.end)) {
      std::fill(to, to + ints.taken, 0);
      whenToSegment_.neverAgain();
      return read;
    }
    read.taken = ints.taken;
    read.end = ints.end;
    read.sum = ints.sum;
    whenToSegment_.afterRead(in_.consumed(),
                             static_cast<std::uint64_t>(read.end - start),
                             read.taken);
    return read;
  }

  // Moves the reader on to `offset` of the file, after readInSegments().
  void skipTo(off_t offset) { in_.skipTo(offset); }

  // The tests' own settings for readInSegments().
  void setSegmentSettings(const SegmentSettings& settings) {
    whenToSegment_.setSettings(settings);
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
  // The exact reading: does the work of operator>> for any token, byte by byte,
  // while input can still give values. Out of line, it has registers to
  // itself instead of sharing main's.
  [[gnu::noinline]] void readExactly(int& value) {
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
  WhenToSegment whenToSegment_;
};

// A reader with nothing to do before a wait.
using Reader = BasicReader<>;

}  // namespace dynamic_arrays
