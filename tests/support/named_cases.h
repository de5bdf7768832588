// Table-driven tests whose cases each carry a `name`: a case is printed by
// its name, and each instance of a suite is named after its case, as in
//   INSTANTIATE_TEST_SUITE_P(Reader, ReaderMatchesStream,
//                            testing::ValuesIn(kCases), CaseName());
// A test file brings PrintTo into its own namespace with
// `using testing_support::PrintTo;`, where GoogleTest's printer finds it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testing_support {

template <typename Case>
concept NamedCase = requires(const Case& c) {
  std::string_view(c.name);
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

struct CaseName {
  template <NamedCase Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace testing_support
