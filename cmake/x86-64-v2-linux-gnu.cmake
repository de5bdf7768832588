# The suite on an x86-64 processor without AVX2 or BMI, as x86-64-v2 defines
# one (Nehalem's instruction sets), built with this machine's own compiler
# and run under qemu-user's emulation of that processor (Debian's
# qemu-user), which CTest and the tests' harness start it through: the
# program must choose its SSE2 path there, and run no instruction the
# processor lacks.
#   cmake -S . -B build-x86-64-v2 --toolchain cmake/x86-64-v2-linux-gnu.cmake
# make cross MACHINE=x86-64-v2 does this and runs the suite.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64 -cpu Nehalem)
