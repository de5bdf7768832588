// A system call the test support cannot do without has failed: the test
// stops with an exception that says which, and why.
#pragma once

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace testing_support {

// Throws std::runtime_error with `what` and errno's reason.
[[noreturn]] inline void failSystemCall(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace testing_support
