# Cross-building for IBM Z, a big-endian machine (s390x-linux-gnu) with Debian's
# g++-s390x-linux-gnu, and running what is built under qemu-user
# (Debian's qemu-user), which CTest and the tests' harness start it through:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
# make cross MACHINE=s390x does this and runs the suite.
set(DYNAMIC_ARRAYS_TRIPLE s390x-linux-gnu)
set(DYNAMIC_ARRAYS_PROCESSOR s390x)
set(DYNAMIC_ARRAYS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
