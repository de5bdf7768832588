# Cross-building for 32-bit x86 (i686-linux-gnu) with Debian's
# g++-i686-linux-gnu, and running what is built under qemu-user
# (Debian's qemu-user), which CTest and the tests' harness start it through:
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# make cross MACHINE=i686 does this and runs the suite.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The emulator finds the machine's C and C++ libraries under -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L /usr/i686-linux-gnu)
# Under qemu-user's i386 emulation (Debian 12's qemu 7.2), the child of a
# dynamically linked program hangs after fork(), before it can run anything;
# a statically linked one's does not. The tests fork, so they are linked
# statically here; the program stays as users build it.
set(DYNAMIC_ARRAYS_STATIC_TESTS ON)
