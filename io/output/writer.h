// The writer: standard output collected in a buffer and written with
// writev(2) when a line is ended, when the buffer fills, or when the tied
// reader is about to wait. Copies of a repeated text are counted rather than
// copied, and into a pipe their pages are handed over rather than written
// (hand_to_pipe.h). A write that fails ends the program with "write error:
// <reason>" and status 1, so that output which never arrived does not pass for
// success; or, where it raised SIGPIPE or SIGXFSZ and the program holds
// them, by that signal.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "io/output/digits.h"
#include "io/output/hand_to_pipe.h"
#include "io/output/write_signals.h"
#include "io/shared/fatal_error.h"
#include "io/shared/write_all.h"

namespace dynamic_arrays {

// Marks the end of a result line: a newline, then a flush.
struct EndLine {};
inline constexpr EndLine endLine;

// A text written many times in a row, as in a loop. The writer counts its
// copies instead of copying each one into its buffer, and knows the text by
// its address and size alone. So only text that cannot change can be one: it
// is made only from a string literal, as `"Enter a number: "_repeated`, whose
// bytes the compiler keeps in an object of their own that nothing can write,
// or from a constant array of static storage, as `repeatedOf<kPrompt>()`.
class RepeatedText {
 public:
  // A string literal's bytes, as a template argument.
  template <std::size_t N>
  struct Literal {
    consteval Literal(const char (&text)[N]) { std::copy_n(text, N, bytes); }
    char bytes[N];
  };

  constexpr std::string_view text() const { return text_; }

 private:
  template <Literal kText>
  friend consteval RepeatedText operator""_repeated();
  template <const auto& kText>
  friend consteval RepeatedText repeatedOf();

  constexpr explicit RepeatedText(std::string_view text) : text_(text) {}

  std::string_view text_;
};

template <RepeatedText::Literal kText>
consteval RepeatedText operator""_repeated() {
  return RepeatedText(std::string_view(kText.bytes, sizeof kText.bytes - 1));
}

// `kText`: a constant array of characters, of static storage, ending in
// '\0'.
template <const auto& kText>
consteval RepeatedText repeatedOf() {
  return RepeatedText(std::string_view(kText, sizeof kText - 1));
}

// The character types, which a writer writes as characters, never as numbers.
template <typename T>
inline constexpr bool kIsCharacter =
    std::same_as<T, char> || std::same_as<T, signed char> ||
    std::same_as<T, unsigned char> || std::same_as<T, wchar_t> ||
    std::same_as<T, char8_t> || std::same_as<T, char16_t> ||
    std::same_as<T, char32_t>;

// The sizes that shape a writer's flushes: the buffer's capacity in bytes;
// the block that copies of a repeated text are written from, in bytes; and
// how many such blocks one flush writes at most. Then how copies go into a
// pipe, which changes how they go, never where a flush comes.
struct WriterSizes {
  std::size_t capacity;
  std::size_t copyBlockSize;
  std::size_t maxCopyBlocksPerFlush;
  // Into a pipe, whether the pages of the first repeated text's copies are
  // handed over rather than written, and the capacity the pipe is then
  // raised to (0 leaves it as it is).
  bool handsPagesToPipes = false;
  std::size_t raisedPipeCapacity = 0;
};

// Output to a descriptor. The buffers are part of the object, and the
// constructor leaves them untouched: a static writer needs no memory at run
// time. The program's writer is `Writer`, below; the tests also build
// writers whose sizes are tens of bytes, so that every edge between flushes
// is a few bytes of output away.
template <WriterSizes kSizes>
class BasicWriter {
 public:
  // The buffer's size; copies of a repeated text are written from a block of
  // kCopyBlockSize bytes, at most kMaxCopyBlocksPerFlush blocks in a flush.
  static constexpr std::size_t kCapacity = kSizes.capacity;
  static constexpr std::size_t kCopyBlockSize = kSizes.copyBlockSize;
  static constexpr std::size_t kMaxCopyBlocksPerFlush =
      kSizes.maxCopyBlocksPerFlush;
  static constexpr bool kHandsPagesToPipes = kSizes.handsPagesToPipes;
  static_assert(kCapacity > 0 && kCopyBlockSize > 0 &&
                    kMaxCopyBlocksPerFlush > 0 &&
                    1 + kMaxCopyBlocksPerFlush <= 16,
                "a flush is one writev(2) of at most 16 pieces");

  // How many copies of a text of `size` bytes one block holds, and how many
  // wait after the buffer before they are flushed.
  static constexpr std::size_t copiesPerBlock(std::size_t size) {
    return kCopyBlockSize / size;
  }
  static constexpr std::size_t copiesPerFlush(std::size_t size) {
    return kMaxCopyBlocksPerFlush * copiesPerBlock(size);
  }

  explicit BasicWriter(int fd) : fd_(fd) {}
  BasicWriter(const BasicWriter&) = delete;
  BasicWriter& operator=(const BasicWriter&) = delete;

  BasicWriter& operator<<(std::string_view text) {
    if (copiesWaiting()) [[unlikely]]
      flush();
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
  BasicWriter& operator<<(const char* text) {
    return *this << std::string_view(text);
  }

  BasicWriter& operator<<(char c) { return *this << std::string_view(&c, 1); }

  // A bool would otherwise print as 1 or 0 through the integer overload.
  BasicWriter& operator<<(bool) = delete;

  // Decimal notation, for integers of any width and either signedness.
  template <std::integral Integer>
  requires(!kIsCharacter<Integer> && !std::same_as<Integer, bool>) BasicWriter&
  operator<<(Integer number) {
    if constexpr (std::signed_integral<Integer>) {
      return *this << Digits(std::int64_t{number}).text();
    } else {
      return *this << Digits(std::uint64_t{number}, 10).text();
    }
  }

  // Pointer notation: a null handle is "0", any other is "0x" and hex digits.
  BasicWriter& operator<<(const void* handle) {
    if (handle == nullptr) return *this << "0";
    return *this << "0x"
                 << Digits(reinterpret_cast<std::uintptr_t>(handle), 16).text();
  }

  // Copies of a RepeatedText are only counted: they follow what is in the
  // buffer, and are written from a block filled with copies once, which
  // saves copying the text into the buffer for each copy.
  BasicWriter& operator<<(const RepeatedText& repeated) {
    const std::string_view text = repeated.text();
    if (!isRepeating(text)) [[unlikely]] {
      if (!startRepeating(text)) return *this << text;
    }
    // Counted down, so that the test is the decrement's own.
    if (--copiesUntilFlush_ == 0) [[unlikely]]
      flush();
    return *this;
  }

  // `copies` copies of `repeated`, as that many `<< repeated` write them, in
  // the same flushes.
  void repeat(const RepeatedText& repeated, std::size_t copies) {
    if (copies == 0) return;
    const std::string_view text = repeated.text();
    if (!isRepeating(text) && !startRepeating(text)) {
      while (copies-- != 0) *this << text;
      return;
    }
    while (copies >= copiesUntilFlush_) {
      copies -= copiesUntilFlush_;
      copiesUntilFlush_ = 0;
      flush();
    }
    copiesUntilFlush_ -= copies;
  }

  // How many copies of `repeated` can still be counted, by << or repeat(),
  // without a write: 0 unless it is the text being repeated.
  std::size_t copiesBeforeWrite(const RepeatedText& repeated) const {
    return isRepeating(repeated.text()) ? copiesUntilFlush_ - 1 : 0;
  }

  // How many copies of `repeated` go between one write and the next, once
  // it is the text being repeated; 0 before.
  std::size_t copiesBetweenWrites(const RepeatedText& repeated) const {
    return isRepeating(repeated.text()) ? copiesPerFlush_ : 0;
  }

  // The descriptor written to.
  int fd() const { return fd_; }

  BasicWriter& operator<<(EndLine) {
    *this << "\n";
    flush();
    return *this;
  }

  // Writes the buffer, then the copies waiting after it. Out of line, so that
  // what is inlined into a caller's loop stays small. The pieces go in one
  // writev(2) call of at most 16, the least every system takes in one call.
  [[gnu::noinline]] void flush() {
    std::size_t copies = copiesPerFlush_ - copiesUntilFlush_;
    copiesUntilFlush_ = copiesPerFlush_;
    while (size_ != 0 || copies != 0) {
      iovec pieces[1 + kMaxCopyBlocksPerFlush];
      int count = 0;
      if (size_ != 0) pieces[count++] = {buffer_, size_};
      while (copies != 0 &&
             count < 1 + static_cast<int>(kMaxCopyBlocksPerFlush)) {
        const std::size_t inBlock = std::min(copies, copiesPerBlock_);
        pieces[count++] = {copyBlock_, inBlock * repeatedText_.size()};
        copies -= inBlock;
      }
      size_ = 0;
      if (const int error = send(pieces, count)) failWrite(error);
    }
  }

 private:
  bool copiesWaiting() const { return copiesUntilFlush_ != copiesPerFlush_; }
  // A repeated text is known by its address and size.
  static bool sameText(std::string_view a, std::string_view b) {
    return a.data() == b.data() && a.size() == b.size();
  }
  bool isRepeating(std::string_view text) const {
    return sameText(text, repeatedText_);
  }

  // Writes `pieces`, the buffer's first if it has any, and returns 0 or the
  // error that stopped it. Into a pipe, the pages of the first text's block
  // may be handed over (kHandsPagesToPipes), where a flush has a whole block
  // of its copies: fewer, as when each prompt is flushed before the program
  // waits for its answer, cost less to copy, and would each take a page of
  // the pipe to themselves. That block is filled once and never written
  // again, so the pipe shows its copies whenever it is read, however long
  // after. The buffer and the other texts' block are written again, so their
  // bytes are written. A pipe that refuses pages (any error but EPIPE) is
  // written to from then on, and meets any error for itself.
  int send(iovec* pieces, int count) {
    if constexpr (kHandsPagesToPipes) {
      // The copies' pieces follow the buffer's; the first is the fullest.
      const iovec& copies = pieces[pieces[0].iov_base == buffer_ ? 1 : 0];
      if (pieces[count - 1].iov_base == firstTextBlock_ &&
          copies.iov_len == copiesPerBlock_ * repeatedText_.size()) {
        if (pages_ == Pages::kNotAsked) [[unlikely]] {
          pages_ = prepareToHandPagesTo(fd_, kSizes.raisedPipeCapacity)
                       ? Pages::kHanded
                       : Pages::kWritten;
        }
        if (pages_ == Pages::kHanded) return hand(pieces, count);
      }
    }
    return writeAll(fd_, pieces, count);
  }

  // Writes the buffer's piece, if it leads, and hands over the copies'.
  int hand(iovec* pieces, int count) {
    if (pieces[0].iov_base == buffer_) {
      if (const int error = writeAll(fd_, pieces, 1)) return error;
      ++pieces;
      --count;
    }
    const int error = handAllToPipe(fd_, pieces, count);
    if (error == 0 || error == EPIPE) return error;
    pages_ = Pages::kWritten;
    return writeAll(fd_, pieces, count);
  }

  // Ends the program for a write that failed with `error`. A signal that the
  // write raised and the program holds (write_signals.h) ends it without a
  // message, as it would have inside the write; but only once the static
  // destructors have run, and with them the reader's give-back.
  [[noreturn]] static void failWrite(int error) {
    if (HeldWriteSignals::raised()) std::exit(EXIT_FAILURE);
    fatal({"write error: ", std::strerror(error)});
  }

  // Makes `text` the repeated one, after writing copies of any other; false
  // if it is empty or too long to be repeated from a block. The first text
  // repeated has a block of its own, filled once; every other, the other
  // block, filled again for each.
  [[gnu::noinline]] bool startRepeating(std::string_view text) {
    if (text.empty() || text.size() > kCopyBlockSize) return false;
    if (copiesWaiting()) flush();
    const bool firstEver = firstText_.empty();
    if (firstEver) firstText_ = text;
    const bool first = sameText(text, firstText_);
    copyBlock_ = first ? firstTextBlock_ : otherTextBlock_;
    copiesPerBlock_ = copiesPerBlock(text.size());
    copiesPerFlush_ = copiesUntilFlush_ = copiesPerFlush(text.size());
    if (firstEver || !first) {
      for (std::size_t i = 0; i < copiesPerBlock_; ++i) {
        std::memcpy(copyBlock_ + i * text.size(), text.data(), text.size());
      }
    }
    repeatedText_ = text;
    return true;
  }

  void append(std::string_view text) {
    std::memcpy(buffer_ + size_, text.data(), text.size());
    size_ += text.size();
  }

  int fd_;
  std::size_t size_ = 0;
  char buffer_[kCapacity];
  std::string_view repeatedText_;
  std::size_t copiesPerBlock_ = 0;
  // The most copies of repeatedText_ that wait after the buffer before a
  // flush, and how many more may be counted before the next one.
  std::size_t copiesPerFlush_ = 0;
  std::size_t copiesUntilFlush_ = 0;
  // Whether the first text's pages go to the descriptor: asked at the first
  // flush of its copies.
  enum class Pages { kNotAsked, kHanded, kWritten };
  Pages pages_ = Pages::kNotAsked;
  std::string_view firstText_;
  char* copyBlock_ = nullptr;  // the block of repeatedText_
  // On pages of its own where they are handed over, so that a pipe holds
  // each page of copies whole.
  alignas(kHandsPagesToPipes ? kHandedPageSize
                             : 1) char firstTextBlock_[kCopyBlockSize];
  char otherTextBlock_[kCopyBlockSize];
};

// The program's writer.
using Writer =
    BasicWriter<WriterSizes{.capacity = std::size_t{1} << 18,
                            .copyBlockSize = std::size_t{1} << 16,
                            .maxCopyBlocksPerFlush = 15,
                            .handsPagesToPipes = true,
                            .raisedPipeCapacity = kHandedPipeCapacity}>;

}  // namespace dynamic_arrays
