// Ints read from a regular file in segments, on several threads at once,
// exactly as one reader reading on from the same byte would read them: the
// tokens that the fast paths take as they stand, each followed by white
// space, until the first other one, which is left to that reader.
//
// Contract of readSegments(plan, to, count, marks):
// - Requires: `plan.fd` is a regular file; `to` has `count` ints, all 0.
// - Reads the file with pread(2) from `plan.start` on, at most to
//   `plan.limit` and not past the size fstat gave (`plan.fileEnd`); the
//   descriptor's offset is left alone.
// - Stores the ints that one reader would read from `plan.start` on, as
//   far as every one of them is a token that the fast path takes as it
//   stands and that is followed by white space: at most `count`, and none
//   of a token that reaches `plan.fileEnd`, which may go on past it. It
//   returns how many, with the offset just after the last one's digits and
//   their sum.
// - Every entry after those is 0 again when it returns: the segments after
//   the first token not taken may have stored some.
// - For each entry index marks.first + k * marks.period among those taken,
//   it gives in marks.offsets[k] the offset just after that entry's digits:
//   where one reader would stand after it.
// - A segment whose read fails or comes back short takes nothing, and
//   neither does any after it: the reader reads them, and sees the failure
//   itself.
//
// How: the bytes are cut into segments of about plan.segmentSize, each cut
// moved on to the first white space within kCutReach bytes of it, which
// always lies between tokens (with none there, the token across the cut is
// longer than any the fast path takes, and the segment before it stops
// there). Threads take segments in order; each reads its bytes, counts the
// runs of bytes that are not white space (its tokens), publishes the count,
// and looks back over the segments before it until one that knows its
// running total (a decoupled look-back, as in parallel prefix sums), so that
// no segment waits for the one before it to be parsed. Then it parses its
// tokens into the array at that index while its bytes are still in the
// core's cache, and checks that it took them one for one. On the AVX2 path,
// the count lists the ends of the tokens as that path's first step does,
// and the parse converts the tokens listed: each byte is classified once.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "io/ints_at_hand.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace dynamic_arrays {

// A read of `size` bytes at `offset` into `to`, as pread(2); the tests
// hand in ones that fail.
using ReadAt = ssize_t (*)(int fd, void* to, std::size_t size, off_t offset);

// Where the memory of a thread's buffers and lists comes from: `size`
// bytes, zeroed where asked, or nullptr; and where it goes back. The
// program's is the heap's; the tests hand in memory laid between pages that
// cannot be read, so that a read outside the room the buffers and lists
// promise faults.
struct ScratchMemory {
  void* (*obtain)(std::size_t size, bool zeroed);
  void (*release)(void* memory, std::size_t size);
};

inline constexpr ScratchMemory kHeapMemory{
    [](std::size_t size, bool zeroed) {
      return zeroed ? std::calloc(size, 1) : std::malloc(size);
    },
    [](void* memory, std::size_t) { std::free(memory); }};

// Where a cut of the file may move on to, at most, to reach white space.
inline constexpr std::size_t kCutReach = 64;
// More threads stop paying: the file cache's copy and the array's fresh
// pages are shared by them all.
inline constexpr std::size_t kMaxSegmentThreads = 8;

// How many of a segment's tokens are listed, at most, on the AVX2 path:
// its parse converts them from the list, and parses the rest from its
// bytes. Room for all the numbers of eight digits or more that a segment
// of the default size holds (they take most of the time), in a list of
// 64 KiB, touched only as far as it is filled: each thread's two lists,
// beside its two buffers of a segment, stay within its core's own cache.
inline constexpr std::size_t kListCapacity = std::size_t{1} << 14;

// One segmented read.
struct SegmentPlan {
  int fd = -1;
  off_t start = 0;    // where one reader would go on
  off_t limit = 0;    // how far this read goes, at most
  off_t fileEnd = 0;  // the size of the file, from fstat
  std::size_t segmentSize = std::size_t{1} << 17;
  std::size_t threads = 1;
  AtHandPath path = AtHandPath::kOneToken;
  // How many of a segment's tokens are listed at most, on the AVX2 path.
  std::size_t listCapacity = kListCapacity;
  ReadAt readAt = ::pread;
  const ScratchMemory* memory = &kHeapMemory;
};

// The entries after which the offset is wanted: marks.first, then every
// marks.period after it, into offsets[0], offsets[1], ..., for as many as
// `capacity` holds.
struct SegmentMarks {
  std::size_t first = 0;
  std::size_t period = 1;
  off_t* offsets = nullptr;
  std::size_t capacity = 0;

  // The first mark at entry `index` or after it, and the entry of a mark.
  std::size_t firstFrom(std::size_t index) const {
    return index <= first ? 0 : (index - first + period - 1) / period;
  }
  std::size_t entryOf(std::size_t mark) const { return first + mark * period; }
};

// When and how a reader reads in segments. The program's are the defaults;
// the tests make them small.
struct SegmentSettings {
  // 0: one for each processor the program may run on, up to
  // kMaxSegmentThreads.
  std::size_t threads = 0;
  std::size_t segmentSize = std::size_t{1} << 17;
  // Not for fewer entries owed, or fewer bytes left in the file: there, the
  // threads cost more than they give.
  std::size_t minEntries = std::size_t{1} << 16;
  std::uint64_t minBytes = std::uint64_t{4} << 20;
  // How far one read goes, at most, so that its bookkeeping stays small.
  std::uint64_t maxBytes = std::uint64_t{1} << 28;
  std::size_t listCapacity = kListCapacity;
  ReadAt readAt = ::pread;
  const ScratchMemory* memory = &kHeapMemory;
};

struct SegmentedInts {
  std::size_t taken = 0;
  off_t end = 0;  // just after the last int's digits; plan.start for none
  std::int64_t sum = 0;  // of the ints taken
};

// How many threads a segmented read runs: one for each processor the
// program may run on, up to kMaxSegmentThreads.
inline std::size_t segmentThreadsForThisProcess() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::clamp<std::size_t>(static_cast<std::size_t>(CPU_COUNT(&set)), 1,
                                   kMaxSegmentThreads);
  }
#endif
  return 1;
}

// Where the threads of a segmented read start: each on a processor of its
// own among those the program may run on, from the one after the caller's
// on. A new thread starts on the processor of the thread that made it, and
// the scheduler may leave the two taking turns there for longer than a read
// takes; started apart, each may then run anywhere it could before.
class ThreadPlaces {
 public:
  ThreadPlaces() {
#ifdef CPU_COUNT
    CPU_ZERO(&allowed_);
    known_ = ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
    last_ = static_cast<std::size_t>(std::max(::sched_getcpu(), 0));
#endif
  }

  // Has `attributes` start a thread on the next processor.
  void placeNext([[maybe_unused]] pthread_attr_t& attributes) {
#ifdef CPU_COUNT
    if (!known_) return;
    constexpr auto kSetSize = static_cast<std::size_t>(CPU_SETSIZE);
    for (std::size_t tried = 0; tried < kSetSize; ++tried) {
      last_ = (last_ + 1) % kSetSize;
      if (CPU_ISSET(last_, &allowed_)) break;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last_, &one);
    ::pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
#endif
  }

  // Lets the calling thread run on every processor it could before.
  void runAnywhere() const {
#ifdef CPU_COUNT
    if (known_) ::sched_setaffinity(0, sizeof allowed_, &allowed_);
#endif
  }

 private:
#ifdef CPU_COUNT
  cpu_set_t allowed_;
  bool known_ = false;
  std::size_t last_ = 0;
#endif
};

namespace segments {

// The runs of bytes in [p, end) that are not white space, as if the byte
// before `p` were white space. The 16 bytes before `p` and the 16 from `end`
// on are readable.
inline std::size_t countTokens(const char* p, const char* end) {
  // A run starts at a byte that is not white space after one that is. The
  // byte before `p` may be either, and counts as white space.
  if (p == end) return 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // The steps count a start at `p` by the byte before it as it is.
  std::size_t count = !isWhiteSpace(p[-1]) && !isWhiteSpace(*p);
  // Each byte's starts are counted in its lane, a byte wide, and the lanes
  // added up before they can wrap: no popcount, which plain x86-64 lacks.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lastControl = _mm_set1_epi8('\r' - '\t');
  const auto white = [&](const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_sub_epi8(bytes, tab);
    return _mm_or_si128(
        _mm_cmpeq_epi8(bytes, blank),
        _mm_cmpeq_epi8(_mm_min_epu8(control, lastControl), control));
  };
  const __m128i lanes =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i total = _mm_setzero_si128();
  while (p < end) {
    __m128i counts = _mm_setzero_si128();
    for (int step = 0; step < 255 && p < end; ++step, p += 16) {
      // All ones where a run starts.
      __m128i starts = _mm_andnot_si128(white(p), white(p - 1));
      const std::ptrdiff_t left = end - p;
      if (left < 16) {
        starts = _mm_and_si128(
            starts,
            _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(left)), lanes));
      }
      counts = _mm_sub_epi8(counts, starts);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
  }
  count += static_cast<std::size_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::size_t>(
               _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#else
  std::size_t count = !isWhiteSpace(*p);
  for (++p; p < end; ++p) count += isWhiteSpace(p[-1]) && !isWhiteSpace(*p);
#endif
  return count;
}

#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
// Bit i set where byte i of the 32 at `at` is white space, each looked up
// by its low four bits as the AVX2 path does.
[[gnu::target("avx2")]] inline std::uint32_t whiteSpaceOf32(const char* at) {
  const __m256i table = _mm256_load_si256(
      reinterpret_cast<const __m256i*>(avx2_path::kWhiteSpaceByLowBits));
  const __m256i bytes =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_shuffle_epi8(table, bytes), bytes)));
}

// The same as countTokens, 64 bytes a step, where the processor has AVX2
// (avx2Runs()): a segment's count is a pass over all its bytes before they
// are parsed. The 64 bytes from `end` on are readable.
[[gnu::target("avx2,popcnt")]] inline std::size_t countTokensOnAvx2(
    const char* p, const char* end) {
  std::size_t count = 0;
  // Whether the byte before the step's first is white space.
  std::uint64_t whiteBefore = 1;
  for (; p < end; p += 64) {
    const std::uint64_t white =
        whiteSpaceOf32(p) | std::uint64_t{whiteSpaceOf32(p + 32)} << 32;
    std::uint64_t other = ~white;
    if (const std::ptrdiff_t left = end - p; left < 64) {
      other &= (std::uint64_t{1} << left) - 1;
    }
    // A run starts at a byte that is not white space after one that is.
    count += static_cast<std::size_t>(
        std::popcount(other & (white << 1 | whiteBefore)));
    whiteBefore = white >> 63;
  }
  return count;
}
#endif

// countTokens on the way `path` says.
inline std::size_t countTokensOn(AtHandPath path, const char* p,
                                 const char* end) {
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (path == AtHandPath::kAvx2) return countTokensOnAvx2(p, end);
#endif
  (void)path;
  return countTokens(p, end);
}

// A segment's count, then its running total, as the look-back reads them:
// the state in the top two bits, the count below.
class SegmentTotal {
 public:
  static constexpr std::uint64_t kCounted = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kSummed = std::uint64_t{2} << 62;
  static constexpr std::uint64_t kValue = kCounted - 1;

  std::uint64_t load() const { return word_.load(std::memory_order_acquire); }
  void publish(std::uint64_t state, std::uint64_t value) {
    word_.store(state | value, std::memory_order_release);
  }

 private:
  std::atomic<std::uint64_t> word_{0};
};

// What a segment's thread found, read by the caller after the join.
struct SegmentResult {
  bool parsed = false;    // it looked at its tokens at all
  bool allTaken = false;  // it took every token it holds
  std::size_t first = 0;  // the index of its first token
  std::size_t taken = 0;
  std::size_t stored = 0;  // entries from `first` on that it may have written
  off_t end = 0;           // just after its last int taken
  std::int64_t sum = 0;    // of the ints taken
};

// The state the threads share.
struct Shared {
  SegmentPlan plan;
  const ThreadPlaces* places;
  int* to;
  std::size_t count;
  SegmentMarks marks;
  std::size_t segmentCount;
  SegmentTotal* totals;
  SegmentResult* results;
  std::size_t bufferSize;
  std::size_t listSize;  // 0 for no lists of token ends
  std::atomic<std::size_t> nextSegment{0};
  // No segment after this one can be taken: one stopped there, or reached
  // the count.
  std::atomic<std::size_t> lastUseful{std::numeric_limits<std::size_t>::max()};

  void noneAfter(std::size_t segment) {
    std::size_t last = lastUseful.load(std::memory_order_relaxed);
    while (segment < last && !lastUseful.compare_exchange_weak(
                                 last, segment, std::memory_order_relaxed)) {
    }
  }
  bool useless(std::size_t segment) const {
    return segment > lastUseful.load(std::memory_order_relaxed);
  }
};

// Room before the data for the fast paths, and after it for the sentinel
// and their loads past it.
inline constexpr std::size_t kHeadroom = 32;
inline constexpr std::size_t kTailroom = 64;

// Where in its buffer a segment's bytes go: kCopyShift bytes on from where
// they lie in the file, round the 4 KiB (kCopySpan) that the low bits of an
// address span. The kernel copies a read's bytes with `rep movsb`, which on
// some x86 processors runs several times slower when the destination lies
// a little after the source within that span (as when a buffer's data
// starts a few dozen bytes in, and the reader's place in the file a little
// before that, in every segment alike); halfway round, neither can be close
// to the other.
inline constexpr std::size_t kCopySpan = 4096;
inline constexpr std::size_t kCopyShift = kCopySpan / 2;

inline std::size_t bufferSizeFor(std::size_t segmentSize) {
  return kHeadroom + kCopySpan - 1 + segmentSize + kCutReach + 1 + kTailroom;
}

// The first byte after the headroom of `buffer` that lies kCopyShift on
// from file offset `from`, round the span.
inline char* placeFor(char* buffer, off_t from) {
  char* const earliest = buffer + kHeadroom;
  const std::size_t wanted =
      (static_cast<std::size_t>(from) + kCopyShift) % kCopySpan;
  const std::size_t at = reinterpret_cast<std::uintptr_t>(earliest) % kCopySpan;
  return earliest + (wanted + kCopySpan - at) % kCopySpan;
}

// Reads `size` bytes at `offset` whole; false if the read fails or the file
// ends first.
inline bool readWhole(const SegmentPlan& plan, char* to, std::size_t size,
                      off_t offset) {
  while (size != 0) {
    const ssize_t n = plan.readAt(plan.fd, to, size, offset);
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// The first white-space byte in [p, p + reach), or nullptr.
inline const char* firstWhiteSpace(const char* p, std::size_t reach) {
  for (const char* const end = p + reach; p != end; ++p) {
    if (isWhiteSpace(*p)) return p;
  }
  return nullptr;
}

// Waits for the running total of the segments before `segment`; false if
// the segment turns out to be useless first.
inline bool totalBefore(Shared& shared, std::size_t segment,
                        std::uint64_t& total) {
  total = 0;
  for (std::size_t before = segment; before-- != 0;) {
    for (unsigned spins = 0;; ++spins) {
      const std::uint64_t word = shared.totals[before].load();
      if (word != 0) {
        total += word & SegmentTotal::kValue;
        if (word & SegmentTotal::kSummed) return true;
        break;
      }
      if (shared.useless(segment)) return false;
      // Its thread is counting it, which is short beside parsing it; after
      // a short spin, the processor goes to others.
      if (spins >= 64) ::sched_yield();
    }
  }
  return true;
}

// Whether the ints taken from `p` on are the first tokens there, one for
// one: each followed by white space, and none of them two ints glued
// together (12-5, 3+4) in the place of two tokens. If not, how many from the
// start are, and where the last of those ends. `tokens` is the count of
// tokens in [p, end).
inline AtHand oneForOne(AtHandPath path, const char* p, const char* end,
                        AtHand took, std::size_t tokens) {
  if (took.taken == tokens) {
    // As many ints as tokens: every token gave one, unless one gave two
    // and a token after the last int gave none.
    const char* rest = took.next;
    while (rest != end && isWhiteSpace(*rest)) ++rest;
    if (rest == end) return took;
  } else if (isWhiteSpace(*took.next) &&
             countTokensOn(path, p, took.next) == took.taken) {
    return took;
  }
  AtHand whole{p, 0};
  for (int value = 0; whole.taken < took.taken; ++whole.taken) {
    const char* const after =
        parseOnFastPath(pastWhiteSpace(whole.next), end, value);
    if (after == nullptr || !isWhiteSpace(*after)) break;
    whole.next = after;
  }
  return whole;
}

// A segment read and counted, whose tokens wait to be parsed.
struct Counted {
  std::size_t segment = 0;
  off_t from = 0;  // the offset of bytes[0]
  const char* bytes = nullptr;
  const char* first = nullptr;  // its data, [first, end)
  const char* end = nullptr;
  std::size_t tokens = 0;
  bool endsAtCut = false;  // false: the token across its end is not its own
  // The first of its tokens, as far as they were listed (tokensOf): their
  // ends, from `first`, and whether any may be negative; the rest were
  // counted from `rest` on.
  std::uint32_t* ends = nullptr;
  std::size_t listed = 0;
  bool anyMinus = false;
  const char* rest = nullptr;
};

// The entries of each list of a segment's token ends: the start, the
// tokens, and those the listing writes past the last; 0 for no lists.
inline std::size_t listSizeFor([[maybe_unused]] const SegmentPlan& plan) {
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (plan.path == AtHandPath::kAvx2) {
    return 1 + plan.listCapacity + kEndsPastTheLast;
  }
#endif
  return 0;
}

// The count of the tokens of `counted`. Where the AVX2 path runs and
// there is a list, the first are listed (the first step of that path):
// their ends, which the segment's parse then converts (the second step)
// with no second pass over their bytes. The list stops at its capacity, at
// the first token the path does not take (which ends the read) or at a run
// of white space as long as a chunk; the runs of bytes that are not white
// space after the last token listed are counted.
inline std::size_t tokensOf(const SegmentPlan& plan, Counted& counted,
                            [[maybe_unused]] std::uint32_t* list) {
  counted.rest = counted.first;
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (plan.path == AtHandPath::kAvx2 && list != nullptr) {
    std::uint32_t* const ends = list + 1;
    const avx2_path::Listed listed =
        listTokensOnAvx2Path(counted.first, plan.listCapacity, ends);
    std::size_t whole = listed.count;
    // One that ends at the sign that stopped the list is no token of its
    // own: 12-5.
    if (listed.stopped && whole != 0 && ends[whole - 1] == listed.stoppedAt) {
      --whole;
    }
    counted.ends = ends;
    counted.listed = whole;
    counted.anyMinus = listed.anyMinus;
    if (whole != 0) counted.rest = counted.first + ends[whole - 1];
  }
#endif
  return counted.listed + countTokensOn(plan.path, counted.rest, counted.end);
}

// Reads segment `segment` into `buffer` and counts its tokens (listing
// them in `list`, if not null), publishing the count; false if it takes
// nothing, and then none after it is taken.
inline bool countSegment(Shared& shared, std::size_t segment, char* buffer,
                         std::uint32_t* list, Counted& counted) {
  const SegmentPlan& plan = shared.plan;
  // Each offset from those below it, so that none passes the file's end:
  // a file may end at the largest offset there is.
  const off_t from =
      plan.start + static_cast<off_t>(segment * plan.segmentSize);
  const auto toCut = static_cast<std::size_t>(std::min<std::uint64_t>(
      plan.segmentSize, static_cast<std::uint64_t>(plan.limit - from)));
  const off_t to = from + static_cast<off_t>(toCut);
  // Its bytes, and those across the next cut.
  const std::size_t size =
      toCut +
      static_cast<std::size_t>(std::min<std::uint64_t>(
          kCutReach + 1, static_cast<std::uint64_t>(plan.fileEnd - to)));
  char* const bytes = placeFor(buffer, from);
  if (!readWhole(plan, bytes, size, from)) {
    shared.noneAfter(segment);
    return false;
  }
  // A cut is a white-space byte, with which the segment before it ends.
  const char* first = bytes;
  if (segment != 0) first = firstWhiteSpace(bytes, std::min(kCutReach, size));
  char* end = bytes + size;
  bool endsAtCut = true;
  if (to != plan.fileEnd) {
    const char* const cut =
        firstWhiteSpace(bytes + toCut, std::min(kCutReach, size - toCut));
    // With none, the token across the cut is left to the reader.
    endsAtCut = cut != nullptr;
    end = endsAtCut ? bytes + (cut - bytes) + 1 : bytes + toCut;
  }
  if (first == nullptr || first > end) {
    shared.noneAfter(segment);
    return false;
  }
  *end = '\0';
  counted = {.segment = segment,
             .from = from,
             .bytes = bytes,
             .first = first,
             .end = end,
             .endsAtCut = endsAtCut};
  counted.tokens = tokensOf(plan, counted, list);
  // The first segment knows its running total at once.
  shared.totals[segment].publish(
      segment == 0 ? SegmentTotal::kSummed : SegmentTotal::kCounted,
      counted.tokens);
  if (to == plan.limit) shared.noneAfter(segment);
  return true;
}

// How far past the entries known to come their pages are made to be
// there, and in what pieces: a huge page's worth of ints. One piece ahead:
// the nearer the zeroed lines are to the entries written into them, the
// more of them are still in the cache; with none ahead, the other threads
// reach pages not yet there and fault them in themselves.
inline constexpr std::size_t kPopulatePiece =
    (std::size_t{2} << 20) / sizeof(int);
inline constexpr std::size_t kPopulateAhead = kPopulatePiece;

// The pages of the array, made to be there a little ahead of the entries
// stored, by the thread that started the others alone. A page of the array
// is zeroed by the kernel when it is first written, and a huge page takes
// as long as parsing many segments: done as the entries are stored, each
// thread writing into a page that another is still faulting in would wait
// for it, and the threads would take turns; and pages faulted in by several
// threads at once cost more in all than by one, as they share the memory's
// bandwidth. The others find them there as they parse behind it, or fault
// in themselves a page they reach first. Only where the kernel populates
// pages on request (MADV_POPULATE_WRITE); elsewhere, and for any piece it
// refuses, the pages come as they are written.
class ArrayPages {
 public:
  explicit ArrayPages(const Shared& shared)
      : to_(shared.to),
        count_(shared.count),
        page_(static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE))),
        // Whole pages: the one that to[0] starts in holds entries before it.
        done_((reinterpret_cast<std::uintptr_t>(to_) + page_ - 1) &
              ~(page_ - 1)) {}

  // Makes the pages there up to entry `wanted`, and kPopulateAhead on.
  void populateAhead([[maybe_unused]] std::size_t wanted) {
#ifdef MADV_POPULATE_WRITE
    const std::size_t entries = std::min(wanted + kPopulateAhead, count_);
    const std::uintptr_t target =
        reinterpret_cast<std::uintptr_t>(to_ + entries) & ~(page_ - 1);
    while (done_ < target) {
      const std::uintptr_t end = std::min<std::uintptr_t>(
          done_ + kPopulatePiece * sizeof(int), target);
      ::madvise(reinterpret_cast<void*>(done_), end - done_,
                MADV_POPULATE_WRITE);
      done_ = end;
    }
#endif
  }

 private:
  // Read only where the kernel populates pages on request.
  int* to_;
  [[maybe_unused]] std::size_t count_;
  std::uintptr_t page_;
  [[maybe_unused]] std::uintptr_t done_;  // the pages before it are there
};

// Converts the first `wanted` of the tokens of a segment that were listed
// into the array from entry result.first on, setting the marks among them,
// and returns how many it took, adding their sum to `sum`: each is one of
// bytes that are not white space, and the list gives the offsets.
inline AtHand takeListed([[maybe_unused]] const Shared& shared,
                         const Counted& counted,
                         [[maybe_unused]] std::size_t wanted,
                         [[maybe_unused]] const SegmentResult& result,
                         [[maybe_unused]] std::int64_t& sum) {
#ifdef DYNAMIC_ARRAYS_HAS_AVX2_PATH
  if (wanted != 0) {
    const std::size_t taken = convertListedOnAvx2Path(
        counted.first, counted.ends, wanted, counted.anyMinus,
        shared.to + result.first, sum);
    const off_t first = counted.from + (counted.first - counted.bytes);
    const SegmentMarks& marks = shared.marks;
    for (std::size_t mark = marks.firstFrom(result.first);
         mark < marks.capacity; ++mark) {
      const std::size_t index = marks.entryOf(mark);
      if (index >= result.first + taken) break;
      marks.offsets[mark] =
          first + static_cast<off_t>(counted.ends[index - result.first]);
    }
    return {
        taken == 0 ? counted.first : counted.first + counted.ends[taken - 1],
        taken};
  }
#endif
  return {counted.first, 0};
}

// Parses the tokens of a segment after those `from` took, up to `wanted`
// in all, from the bytes at counted.rest on, setting result.stored and the
// marks among them, and returns how many it took in all one for one.
inline AtHand parseRest(const Shared& shared, const Counted& counted,
                        std::size_t wanted, SegmentResult& result,
                        AtHand from) {
  // In pieces that end at the marks, whose offsets are wanted.
  const SegmentMarks& marks = shared.marks;
  AtHand took{counted.rest, from.taken};
  while (took.taken < wanted) {
    const std::size_t index = result.first + took.taken;
    const std::size_t mark = marks.firstFrom(index);
    const std::size_t marked = marks.entryOf(mark);
    const std::size_t piece = std::min(wanted - took.taken, marked - index + 1);
    const AtHand next = takeAtHand(took.next, counted.end, shared.to + index,
                                   piece, shared.plan.path);
    took = {next.next, took.taken + next.taken};
    if (next.taken != piece) break;
    if (index + piece - 1 == marked && mark < marks.capacity) {
      marks.offsets[mark] = counted.from + (took.next - counted.bytes);
    }
  }
  result.stored = took.taken;
  if (took.taken == from.taken) return from;
  const AtHand rest = oneForOne(shared.plan.path, counted.rest, counted.end,
                                {took.next, took.taken - from.taken},
                                counted.tokens - counted.listed);
  return rest.taken == 0 ? from : AtHand{rest.next, from.taken + rest.taken};
}

// Parses a segment counted, once the segments before it are counted too;
// with `pages`, makes the array's pages there ahead of it.
inline void parseSegment(Shared& shared, const Counted& counted,
                         ArrayPages* pages) {
  const std::size_t segment = counted.segment;
  std::uint64_t before = 0;
  if (segment != 0) {
    if (!totalBefore(shared, segment, before)) return;
    shared.totals[segment].publish(SegmentTotal::kSummed,
                                   before + counted.tokens);
  }
  if (pages != nullptr) {
    pages->populateAhead(static_cast<std::size_t>(before) + counted.tokens);
  }
  SegmentResult& result = shared.results[segment];
  result.parsed = true;
  result.first = static_cast<std::size_t>(before);
  if (result.first >= shared.count) {
    shared.noneAfter(segment);
    return;
  }
  const std::size_t wanted =
      std::min(counted.tokens, shared.count - result.first);
  const std::size_t listed = std::min(wanted, counted.listed);
  AtHand took = takeListed(shared, counted, listed, result, result.sum);
  const std::size_t fromList = took.taken;
  result.stored = took.taken;
  if (took.taken == listed && listed < wanted) {
    took = parseRest(shared, counted, wanted, result, took);
  }
  result.taken = took.taken;
  result.end = counted.from + (took.next - counted.bytes);
  // The rest summed here, while the ints are still in the core's cache.
  const int* const ints = shared.to + result.first;
  result.sum +=
      sumOfInts(shared.plan.path, ints + fromList, ints + result.taken);
  result.allTaken = took.taken == counted.tokens && counted.endsAtCut;
  if (!result.allTaken) shared.noneAfter(segment);
}

// Claims the next segment that may be taken, and counts it.
inline bool countNextSegment(Shared& shared, char* buffer, std::uint32_t* list,
                             Counted& counted) {
  const std::size_t segment =
      shared.nextSegment.fetch_add(1, std::memory_order_relaxed);
  return segment < shared.segmentCount && !shared.useless(segment) &&
         countSegment(shared, segment, buffer, list, counted);
}

// A thread's work: segments in turn, while any is left that may be taken,
// each counted before the one before it is parsed. So the count of every
// segment before one is known by the time it is parsed, or soon after,
// and a thread seldom waits: the threads claim segments in step, and one
// that parsed as soon as it had counted would wait for the others' counts
// of the segments just before. Its two buffers start zeroed, so that even
// the bytes past the sentinel that the fast paths load are defined; each
// has a list of token ends beside it, where the AVX2 path runs.
inline void readSegmentsInTurn(Shared& shared, ArrayPages* pages) {
  const ScratchMemory& memory = *shared.plan.memory;
  // Each pair in one piece: apart, the four touch more fresh pages.
  const std::size_t bufferBytes = 2 * shared.bufferSize;
  const std::size_t listBytes = 2 * shared.listSize * sizeof(std::uint32_t);
  char* const buffers = static_cast<char*>(memory.obtain(bufferBytes, true));
  if (buffers == nullptr) return;
  // Without them, the tokens are counted. Not zeroed: each list is touched
  // only as far as it is filled.
  auto* const lists =
      listBytes == 0
          ? nullptr
          : static_cast<std::uint32_t*>(memory.obtain(listBytes, false));
  const auto listFor = [&](std::size_t k) {
    return lists == nullptr ? nullptr : lists + k * shared.listSize;
  };
  Counted counted[2];
  std::size_t current = 0;
  if (countNextSegment(shared, buffers, listFor(0), counted[0])) {
    for (;;) {
      const std::size_t next = 1 - current;
      const bool more =
          countNextSegment(shared, buffers + next * shared.bufferSize,
                           listFor(next), counted[next]);
      parseSegment(shared, counted[current], pages);
      if (!more) break;
      current = next;
    }
  }
  if (lists != nullptr) memory.release(lists, listBytes);
  memory.release(buffers, bufferBytes);
}

// The work of a thread started by the caller.
inline void* helpReadSegments(void* state) {
  readSegmentsInTurn(*static_cast<Shared*>(state), nullptr);
  return nullptr;
}

// The same on a thread started on a processor of its own.
inline void* helpReadSegmentsAnywhere(void* state) {
  static_cast<Shared*>(state)->places->runAnywhere();
  return helpReadSegments(state);
}

// Starts a thread that reads segments in turn, on the next processor.
inline bool startThread(ThreadPlaces& places, pthread_t& thread,
                        Shared& shared) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    places.placeNext(attributes);
    const bool started =
        ::pthread_create(&thread, &attributes, helpReadSegmentsAnywhere,
                         &shared) == 0;
    ::pthread_attr_destroy(&attributes);
    if (started) return true;
  }
  // Wherever the system starts it.
  return ::pthread_create(&thread, nullptr, helpReadSegments, &shared) == 0;
}

}  // namespace segments

// See the contract at the top. Without the memory or the threads it asks
// for, it takes what fewer threads take; with no memory at all, nothing.
inline SegmentedInts readSegments(const SegmentPlan& plan, int* to,
                                  std::size_t count, SegmentMarks marks) {
  using namespace segments;
  SegmentedInts read{0, plan.start};
  if (plan.limit <= plan.start || count == 0) return read;
  const auto bytes = static_cast<std::size_t>(plan.limit - plan.start);
  const std::size_t segmentCount =
      (bytes + plan.segmentSize - 1) / plan.segmentSize;
  // Zeroed, as every total starts.
  std::unique_ptr<SegmentTotal[], void (*)(void*)> totals(
      static_cast<SegmentTotal*>(
          std::calloc(segmentCount, sizeof(SegmentTotal))),
      std::free);
  std::unique_ptr<SegmentResult[], void (*)(void*)> results(
      static_cast<SegmentResult*>(
          std::calloc(segmentCount, sizeof(SegmentResult))),
      std::free);
  if (!totals || !results) return read;

  ThreadPlaces places;
  Shared shared{.plan = plan,
                .places = &places,
                .to = to,
                .count = count,
                .marks = marks,
                .segmentCount = segmentCount,
                .totals = totals.get(),
                .results = results.get(),
                .bufferSize = bufferSizeFor(plan.segmentSize),
                .listSize = listSizeFor(plan)};
  pthread_t threads[kMaxSegmentThreads];
  std::size_t started = 0;
  const std::size_t wanted =
      std::min({plan.threads, kMaxSegmentThreads, segmentCount});
  while (started + 1 < wanted &&
         startThread(places, threads[started], shared)) {
    ++started;
  }
  ArrayPages pages(shared);
  readSegmentsInTurn(shared, &pages);
  for (std::size_t i = 0; i < started; ++i) ::pthread_join(threads[i], nullptr);

  // The segments in order, up to the first that did not take all its
  // tokens; then every entry past them is put back to 0.
  for (std::size_t segment = 0; segment < segmentCount; ++segment) {
    const SegmentResult& result = results[segment];
    if (!result.parsed || result.first != read.taken) break;
    if (result.taken != 0) {
      read.taken += result.taken;
      read.end = result.end;
      read.sum += result.sum;
    }
    if (!result.allTaken) break;
  }
  for (std::size_t s = 0; s < segmentCount; ++s) {
    const SegmentResult& result = results[s];
    if (!result.parsed) continue;
    const std::size_t from = std::max(result.first, read.taken);
    const std::size_t stored = result.first + result.stored;
    if (stored > from) std::fill(to + from, to + stored, 0);
  }
  return read;
}

}  // namespace dynamic_arrays
