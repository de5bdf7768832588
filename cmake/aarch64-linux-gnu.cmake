# Cross-building for 64-bit ARM (aarch64-linux-gnu) with Debian's
# g++-aarch64-linux-gnu, and running what is built under qemu-user
# (Debian's qemu-user), which CTest and the tests' harness start it through:
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
# make cross MACHINE=aarch64 does this and runs the suite.
set(DYNAMIC_ARRAYS_TRIPLE aarch64-linux-gnu)
set(DYNAMIC_ARRAYS_PROCESSOR aarch64)
set(DYNAMIC_ARRAYS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
