// The libraries the build makes for loading into the program with
// LD_PRELOAD, each with one fault of the system (tests/support/*.cpp, named
// alike); nullptr where the build makes none. whyNoPreload() in child.h says
// whether one can be loaded here.
#pragma once

namespace testing_support {

#ifdef DYNAMIC_ARRAYS_POLL_REPORTS_ERROR
inline constexpr const char* kPollReportsError =
    DYNAMIC_ARRAYS_POLL_REPORTS_ERROR;
#else
inline constexpr const char* kPollReportsError = nullptr;
#endif

#ifdef DYNAMIC_ARRAYS_SEEK_FAILS
inline constexpr const char* kSeekFails = DYNAMIC_ARRAYS_SEEK_FAILS;
#else
inline constexpr const char* kSeekFails = nullptr;
#endif

#ifdef DYNAMIC_ARRAYS_READ_FAILS
inline constexpr const char* kReadFails = DYNAMIC_ARRAYS_READ_FAILS;
#else
inline constexpr const char* kReadFails = nullptr;
#endif

#ifdef DYNAMIC_ARRAYS_STDERR_STUTTERS
inline constexpr const char* kStderrStutters = DYNAMIC_ARRAYS_STDERR_STUTTERS;
#else
inline constexpr const char* kStderrStutters = nullptr;
#endif

#ifdef DYNAMIC_ARRAYS_WRITEV_TAKES_SIXTEEN
inline constexpr const char* kWritevTakesSixteen =
    DYNAMIC_ARRAYS_WRITEV_TAKES_SIXTEEN;
#else
inline constexpr const char* kWritevTakesSixteen = nullptr;
#endif

}  // namespace testing_support
