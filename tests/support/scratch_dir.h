// A fresh directory for a test's files, removed with all that is in it when
// the test is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// A directory under the test's temporary directory. Each has its own name,
// so that runs of the suite at the same time do not meet.
class ScratchDir {
 public:
  ScratchDir();
  // The same under `parent`, which ends in '/'.
  explicit ScratchDir(const std::string& parent);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Writes `contents` to the file `name` in the directory; returns its path.
  std::string write(const std::string& name, std::string_view contents) const;
  // The same, with `contents` at `offset` and a hole before it, which takes
  // no room on the disk.
  std::string writeAt(const std::string& name, std::uint64_t offset,
                      std::string_view contents) const;
  // Makes the directory `name` in the directory; returns its path.
  std::string makeDirectory(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace testing_support
