#include "support/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "gtest/gtest.h"
#include "support/system_error.h"

namespace testing_support {

ScratchDir::ScratchDir() : ScratchDir(testing::TempDir()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  std::string pattern = parent + "dynamic-arrays-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) failSystemCall("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // With an error code, a failed removal is not thrown from the destructor, which would terminate
  // the program.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::write(const std::string& name,
                              std::string_view contents) const {
  std::string path = path_ + "/" + name;
  std::ofstream file(path, std::ios::binary);
  file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Also catches a failed open, since the stream's error state persists.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string ScratchDir::writeAt(const std::string& name, std::uint64_t offset,
                                std::string_view contents) const {
  std::string path = path_ + "/" + name;
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) failSystemCall("open " + path);
  // Three bytes at offset 4096 make a 4099-byte file whose gap reads as zeros.
  const ssize_t n = ::pwrite(fd, contents.data(), contents.size(),
                             static_cast<off_t>(offset));
  ::close(fd);
  if (n != static_cast<ssize_t>(contents.size()))
    failSystemCall("pwrite " + path);
  return path;
}

std::string ScratchDir::makeDirectory(const std::string& name) const {
  std::string path = path_ + "/" + name;
  // An existing `name` fails here too.
  if (::mkdir(path.c_str(), 0700) != 0) failSystemCall("mkdir " + path);
  return path;
}

}  // namespace testing_support
