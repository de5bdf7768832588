// The libraries the build makes for loading into the program with
// LD_PRELOAD, each with one fault of the system (tests/faults/*.cpp, named
// alike), as tests/CMakeLists.txt defines them; nullptr where the build
// makes none. whyNoPreload() in skips.h says whether one can be loaded here.
#pragma once

namespace testing_support {

inline constexpr const char* kPollMisreports = DYNAMIC_ARRAYS_POLL_MISREPORTS;
inline constexpr const char* kPollFails = DYNAMIC_ARRAYS_POLL_FAILS;
inline constexpr const char* kSeekFails = DYNAMIC_ARRAYS_SEEK_FAILS;
inline constexpr const char* kReadFails = DYNAMIC_ARRAYS_READ_FAILS;
inline constexpr const char* kStderrStutters = DYNAMIC_ARRAYS_STDERR_STUTTERS;
inline constexpr const char* kWritevTakesSixteen =
    DYNAMIC_ARRAYS_WRITEV_TAKES_SIXTEEN;
inline constexpr const char* kVmspliceRefused = DYNAMIC_ARRAYS_VMSPLICE_REFUSED;
inline constexpr const char* kCallocFails = DYNAMIC_ARRAYS_CALLOC_FAILS;
inline constexpr const char* kAnotherReader = DYNAMIC_ARRAYS_ANOTHER_READER;

}  // namespace testing_support
