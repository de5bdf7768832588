# Cross-building for IBM Z, a big-endian machine (s390x-linux-gnu) with Debian's
# g++-s390x-linux-gnu, and running what is built under qemu-user
# (Debian's qemu-user), which CTest and the tests' harness start it through:
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
# make cross MACHINE=s390x does this and runs the suite.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The emulator finds the machine's C and C++ libraries under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
