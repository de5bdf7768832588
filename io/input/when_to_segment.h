// When a reader reads a file in segments, and the plan of each such read:
// on a regular file that its own output does not write, on more than one
// processor, for many ints owed and many bytes left, and not soon after a
// try that took few. The reader asks before each batch of ints; the
// segmented read itself is segmented_read.h's.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "io/kernels/paths.h"
#include "io/segments/segmented_read.h"

namespace dynamic_arrays {

class WhenToSegment {
 public:
  // The tests' own settings; the program's are the defaults.
  void setSettings(const SegmentSettings& settings) {
    settings_ = settings;
    backoff_ = settings.minBytes;
  }

  // Whether a read in segments is worth a try for `owed` more ints, with
  // `consumed` bytes consumed so far; the reader asks only while it can
  // still give values from a regular file. Cheap enough to ask often.
  bool worthTrying(std::size_t owed, std::uint64_t consumed) const {
    return kParsesCommonTokens && owed >= settings_.minEntries &&
           consumed >= retryAt_;
  }

  // The plan of a read of `fd` from offset `start` on, with `consumed`
  // bytes consumed so far; false where none is worth making now, and then
  // it says when to try again.
  bool plan(int fd, off_t start, int outputFd, std::uint64_t consumed,
            SegmentPlan& plan) {
    struct stat input;
    struct stat output;
    if (start < 0 || ::fstat(fd, &input) != 0) return false;
    // A file that the output also writes, whose bytes the output could
    // change, is left to the reader.
    if (::fstat(outputFd, &output) == 0 && output.st_dev == input.st_dev &&
        output.st_ino == input.st_ino) {
      neverAgain();
      return false;
    }
    // On one processor, the threads would only take turns.
    const std::size_t threads = settings_.threads != 0
                                    ? settings_.threads
                                    : segmentThreadsForThisProcess();
    if (threads < 2 && settings_.threads == 0) {
      neverAgain();
      return false;
    }
    if (input.st_size - start < static_cast<off_t>(settings_.minBytes)) {
      retryAt_ = consumed + settings_.minBytes;
      return false;
    }
    const std::uint64_t bytes = std::min(
        settings_.maxBytes, static_cast<std::uint64_t>(input.st_size - start));
    plan = {.fd = fd,
            .start = start,
            .limit = start + static_cast<off_t>(bytes),
            .fileEnd = input.st_size,
            .path = &chosenPath(),
            .settings = settings_};
    plan.settings.threads = threads;
    return true;
  }

  // After a read that consumed `bytes` of the file from `consumed` on and
  // took `taken` ints: after one that took few, none until as many bytes
  // again have been read, then twice as many, and so on.
  void afterRead(std::uint64_t consumed, std::uint64_t bytes,
                 std::size_t taken) {
    if (taken < settings_.minEntries) {
      retryAt_ = consumed + bytes + backoff_;
      backoff_ *= 2;
    } else {
      backoff_ = settings_.minBytes;
    }
  }

  // No read in segments from now on.
  void neverAgain() { retryAt_ = std::numeric_limits<std::uint64_t>::max(); }

 private:
  SegmentSettings settings_;
  // No read in segments until the bytes consumed reach this.
  std::uint64_t retryAt_ = 0;
  std::uint64_t backoff_ = SegmentSettings{}.minBytes;
};

}  // namespace dynamic_arrays
