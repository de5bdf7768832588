// BASELINE, not the program: the data movement that no run of the dialogue
// can avoid, made with the program's own means, and nothing else.
//
// From a regular file, it reads the input as the program's segmented read
// does, where the program's own policy (io/input/when_to_segment.h) says it
// would read in segments, with that policy's plans: segments of the
// program's size, read whole with its pread(2) loop on as many threads as
// each plan runs, each into a buffer of its own where the program places a
// segment's bytes; the bytes no plan takes on one thread, the same way. Each
// thread loads every byte of its segment once, into a checksum, and writes
// its share of the array's entries once, summing them as it writes them,
// while the thread that started the others makes the array's pages ahead
// of them. From a pipe, as the program reads one: blocks read(2) into one
// buffer, the pipe raised to hold a block, the entries written as the bytes
// come. The array is obtained as the program obtains it, and the output,
// as many bytes as the program's, goes out through the program's writer,
// which hands a pipe the pages of its prompts as the program's does.
//
// It does not parse: only the count, the first token, is read as a number,
// and an entry holds its index and its segment's checksum. So no run of the
// program, which does all this and parses too, can take less time on the
// same processors: the benchmark measures the program's own work from it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dialogue_texts.h"
// The program's own blocks, policy and plans of segments, threads, array
// and writer.
#include "io/input/block_input.h"
#include "io/input/when_to_segment.h"
#include "io/output/writer.h"
#include "io/segments/segment_buffer.h"
#include "io/segments/threads.h"
#include "memory/array_pages.h"
#include "memory/zeroed_block.h"

namespace {

namespace texts = dynamic_arrays::texts;

constexpr dynamic_arrays::RepeatedText kEntryPrompt =
    dynamic_arrays::repeatedOf<texts::kEntryPrompt>();

char block[dynamic_arrays::kMaxBlockSize];

// The bytes XORed together eight at a time; a loop the compiler vectorizes.
std::uint64_t xorOfBytes(const char* data, std::size_t size) {
  std::uint64_t words = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    words ^= word;
  }
  for (; i < size; ++i) words ^= static_cast<unsigned char>(data[i]);
  return words;
}

// The count: the digits at the very start of `bytes`, as far as they go;
// `done` once a byte that is not one has been met.
void takeCount(const char* bytes, std::size_t size, std::int64_t& count,
               bool& done) {
  for (std::size_t i = 0; i < size && !done; ++i) {
    const unsigned digit = static_cast<unsigned char>(bytes[i]) - '0';
    if (digit >= 10) {
      done = true;
    } else if (count <= INT32_MAX) {
      count = count * 10 + digit;
    }
  }
}

// Writes entries [from, to) of `array`, each its index and `fold`, and
// returns their sum.
std::int64_t writeEntries(int* array, std::size_t from, std::size_t to,
                          int fold) {
  std::int64_t sum = 0;
  for (std::size_t i = from; i < to; ++i) {
    const int entry = static_cast<int>(i) ^ fold;
    array[i] = entry;
    sum += entry;
  }
  return sum;
}

int foldOf(std::uint64_t checksum) {
  return static_cast<int>(checksum ^ (checksum >> 32));
}

// A regular file's segments, taken in order by the threads: of them all,
// those from `next` up to `last`, each of `segmentSize` bytes.
struct Segments {
  int fd;
  off_t size;
  std::size_t segmentSize;
  std::size_t segments;
  std::size_t last;
  int* array;
  std::size_t entries;
  dynamic_arrays::ArrayPages* pages;  // made ahead by the caller's thread
  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> sum{0};
  std::atomic<bool> failed{false};
};

// The share of the entries that segment `s` writes: as even as can be.
std::size_t firstEntryOf(const Segments& all, std::size_t s) {
  // At most 2^31 entries, and 2^32 segments would be 512 TiB: no overflow.
  return static_cast<std::size_t>(std::uint64_t{all.entries} * s /
                                  all.segments);
}

void readSegments(Segments& all, bool makesPages) {
  const std::size_t size = all.segmentSize;
  char* const buffer = static_cast<char*>(
      std::calloc(dynamic_arrays::segmentBufferSize(size), 1));
  if (buffer == nullptr) {
    all.failed = true;
    return;
  }
  std::int64_t sum = 0;
  for (std::size_t s;
       (s = all.next.fetch_add(1, std::memory_order_relaxed)) < all.last;) {
    const auto from = static_cast<off_t>(s * size);
    const auto bytes = static_cast<std::size_t>(
        std::min<off_t>(all.size - from, static_cast<off_t>(size)));
    char* const to = dynamic_arrays::placeFor(buffer, from);
    if (!dynamic_arrays::readWhole(::pread, all.fd, to, bytes, from)) {
      all.failed = true;
    }
    const std::size_t first = firstEntryOf(all, s);
    const std::size_t last = firstEntryOf(all, s + 1);
    if (makesPages) all.pages->populateAhead(last);
    sum += writeEntries(all.array, first, last, foldOf(xorOfBytes(to, bytes)));
  }
  all.sum += sum;
  std::free(buffer);
}

void helpRead(void* all) { readSegments(*static_cast<Segments*>(all), false); }

// The count, from the first bytes of the file.
std::int64_t countOfFile(int fd) {
  char start[16];
  const ssize_t n = ::pread(fd, start, sizeof start, 0);
  std::int64_t count = 0;
  bool done = false;
  if (n > 0) takeCount(start, static_cast<std::size_t>(n), count, done);
  return count;
}

// The entries of a count: none for 0 or less, at most INT32_MAX.
std::size_t entriesFor(std::int64_t count) {
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(count, 0, INT32_MAX));
}

// The array, obtained as the program obtains it, for a count's entries;
// false if there is no memory for it.
bool obtainArray(std::int64_t count, dynamic_arrays::ZeroedBlock& array) {
  if (entriesFor(count) == 0) return true;
  array =
      dynamic_arrays::obtainZeroedBlock(static_cast<int>(entriesFor(count)));
  return static_cast<bool>(array);
}

// Reads the pipe `fd` in blocks, as the program does, writing the entries
// as the bytes come, one for every two bytes (the fewest a number takes)
// until all are written, each block's with its checksum, and summing them.
// Returns the count, or -1 if there is no memory for the array.
std::int64_t readPipe(int fd, dynamic_arrays::ZeroedBlock& array,
                      std::int64_t& sum) {
  const std::size_t blockSize =
      dynamic_arrays::blockSizeEnlargingPipe(fd, true);
  std::int64_t count = 0;
  bool done = false;
  std::size_t entries = 0;
  std::size_t written = 0;
  std::uint64_t bytes = 0;
  std::uint64_t checksum = 0;
  for (ssize_t n; (n = ::read(fd, block, blockSize)) > 0;) {
    if (!done) {
      takeCount(block, static_cast<std::size_t>(n), count, done);
      if (done) {
        if (!obtainArray(count, array)) return -1;
        entries = entriesFor(count);
      }
    }
    checksum = xorOfBytes(block, static_cast<std::size_t>(n));
    bytes += static_cast<std::uint64_t>(n);
    const std::size_t due =
        static_cast<std::size_t>(std::min<std::uint64_t>(entries, bytes / 2));
    sum += writeEntries(array.get(), written, due, foldOf(checksum));
    written = due;
  }
  if (!done && !obtainArray(count, array)) return -1;
  entries = entriesFor(count);
  sum += writeEntries(array.get(), written, entries, foldOf(checksum));
  return count;
}

dynamic_arrays::Writer out(STDOUT_FILENO);

}  // namespace

int main() {
  struct stat status;
  if (::fstat(STDIN_FILENO, &status) != 0) return 1;
  dynamic_arrays::ZeroedBlock array;
  std::int64_t count = 0;
  std::int64_t sum = 0;
  if (S_ISREG(status.st_mode)) {
    count = countOfFile(STDIN_FILENO);
    if (!obtainArray(count, array)) return 1;
    const std::size_t entries = entriesFor(count);
    dynamic_arrays::ArrayPages pages(array.get(), entries);
    const std::size_t segmentSize = dynamic_arrays::kSegmentSize;
    Segments all{.fd = STDIN_FILENO,
                 .size = status.st_size,
                 .segmentSize = segmentSize,
                 .segments = std::max<std::size_t>(
                     1, static_cast<std::size_t>(
                            (static_cast<std::uint64_t>(status.st_size) +
                             segmentSize - 1) /
                            segmentSize)),
                 .last = 0,
                 .array = array.get(),
                 .entries = entries,
                 .pages = &pages};
    // Read by the program's plans while its policy makes them, each on as
    // many threads as the plan runs; what is left, on one.
    dynamic_arrays::WhenToSegment policy;
    for (std::size_t first = 0; first < all.segments;) {
      const auto start = static_cast<off_t>(first * segmentSize);
      std::size_t threads = 1;
      all.last = all.segments;
      dynamic_arrays::SegmentPlan plan;
      const auto consumed = static_cast<std::uint64_t>(start);
      const std::size_t owed = entries - firstEntryOf(all, first);
      if (policy.worthTrying(owed, consumed) &&
          policy.plan(STDIN_FILENO, start, STDOUT_FILENO, consumed, plan)) {
        threads = plan.settings.threads;
        // The plan starts at a segment's place: each plan's limit is a
        // whole number of segments on.
        all.last = first + dynamic_arrays::segmentCountOf(plan);
        policy.afterRead(
            consumed, static_cast<std::uint64_t>(plan.limit - start),
            firstEntryOf(all, all.last) - firstEntryOf(all, first));
      }
      all.next = first;
      {
        dynamic_arrays::HelperThreads helpers(threads - 1, helpRead, &all);
        readSegments(all, true);
      }
      first = all.last;
    }
    if (all.failed) return 1;
    sum = all.sum;
  } else {
    count = readPipe(STDIN_FILENO, array, sum);
    if (count < 0) return 1;
  }
  const std::size_t entries = entriesFor(count);
  array.reset();

  out << texts::kTitle << texts::kCountQuestion;
  out.repeat(kEntryPrompt, entries);
  out << texts::kSumIs << sum << dynamic_arrays::endLine;
  out << texts::kAfterDelete << "0" << dynamic_arrays::endLine;
  out << texts::kAsNullptr << "0" << dynamic_arrays::endLine;
  out << texts::kDone << dynamic_arrays::endLine;
  return 0;
}
