// A text laid out as a path's kernels require of their data: the paths'
// room before it (kLoadRoom.before bytes of `before`), then a sentinel and
// the rest of the room after it (`after`), as the block input and the
// segment buffer give theirs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/kernels/path.h"

namespace testing_support {

class RoomedText {
  static constexpr dynamic_arrays::LoadRoom kRoom = dynamic_arrays::kLoadRoom;
  static_assert(kRoom.before >= dynamic_arrays::kLoadRoom.before &&
                kRoom.fromSentinel >= dynamic_arrays::kLoadRoom.fromSentinel &&
                kRoom.fromSentinel >= 1);

 public:
  explicit RoomedText(std::string_view text, char before = ' ',
                      char after = '\0')
      : size_(text.size()) {
    bytes_.assign(kRoom.before, before);
    bytes_ += text;
    bytes_ += '\0';
    bytes_.append(kRoom.fromSentinel - 1, after);
  }
  // The text's first byte, and its sentinel.
  const char* begin() const { return bytes_.data() + kRoom.before; }
  const char* end() const { return begin() + size_; }

 private:
  std::string bytes_;
  std::size_t size_;
};

}  // namespace testing_support
