# A Release build hardened as a distribution hardens its programs (Debian's
# dpkg-buildflags with hardening=+all): a stack protector in each function
# that has an array or a local whose address is taken; the C library's
# checked calls where the size of the buffer is known (_FORTIFY_SOURCE, at
# level 3 where the compiler can also tell sizes that are known only at run
# time); format strings that cannot become writes; a position-independent
# program; its relocations resolved at start and then made read-only (full
# RELRO); and, where the compiler has it for the machine, control-flow
# protection. `make run`, `make package` and the benchmark build Release.
# The builds for the sanitizers and the fuzzer (Debug, RelWithDebInfo) keep
# what they need.
#
# These go ahead of the flags that a user or a packager passes (CXXFLAGS,
# LDFLAGS, CMAKE_CXX_FLAGS), so that those still apply on top, as the last
# word on the command line.
option(DYNAMIC_ARRAYS_HARDENING "Harden a Release build as distributions do" ON)

if(DYNAMIC_ARRAYS_HARDENING AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  include(CheckPIESupported)

  check_cxx_source_compiles([[
    #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
    #error no object sizes at run time
    #endif
    int main() {}
  ]] DYNAMIC_ARRAYS_HAVE_DYNAMIC_OBJECT_SIZE)
  if(DYNAMIC_ARRAYS_HAVE_DYNAMIC_OBJECT_SIZE)
    set(fortifyLevel 3)
  else()
    set(fortifyLevel 2)
  endif()
  set(hardeningFlags -fstack-protector-strong -Wformat
      -Werror=format-security)
  # Flags that set the level themselves, as dpkg-buildflags' CPPFLAGS do,
  # keep it, without a warning that the macro is defined again. A compiler
  # that defines it itself, as some distributions' do, has it undefined
  # first, for the same reason.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    list(APPEND hardeningFlags -U_FORTIFY_SOURCE
         -D_FORTIFY_SOURCE=${fortifyLevel})
  endif()
  check_cxx_compiler_flag(-fcf-protection DYNAMIC_ARRAYS_HAVE_CF_PROTECTION)
  if(DYNAMIC_ARRAYS_HAVE_CF_PROTECTION)
    list(APPEND hardeningFlags -fcf-protection)
  endif()
  list(JOIN hardeningFlags " " hardeningFlags)
  set(CMAKE_CXX_FLAGS "${hardeningFlags} ${CMAKE_CXX_FLAGS}")

  set(hardeningLinkFlags "-Wl,-z,relro -Wl,-z,now")
  set(CMAKE_EXE_LINKER_FLAGS "${hardeningLinkFlags} ${CMAKE_EXE_LINKER_FLAGS}")
  set(CMAKE_SHARED_LINKER_FLAGS
      "${hardeningLinkFlags} ${CMAKE_SHARED_LINKER_FLAGS}")

  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  check_pie_supported(OUTPUT_VARIABLE noPie LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "The program cannot be linked position-independent here: "
                    "${noPie}")
  endif()
endif()
