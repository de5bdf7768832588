# Cross-building for 32-bit x86 (i686-linux-gnu) with Debian's
# g++-i686-linux-gnu, and running what is built under qemu-user
# (Debian's qemu-user), which CTest and the tests' harness start it through:
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# make cross MACHINE=i686 does this and runs the suite.
set(DYNAMIC_ARRAYS_TRIPLE i686-linux-gnu)
set(DYNAMIC_ARRAYS_PROCESSOR i686)
set(DYNAMIC_ARRAYS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
# Under qemu-user's i386 emulation (Debian 12's qemu 7.2), the child of a
# dynamically linked program hangs after fork(), before it can run anything;
# a statically linked one's does not. The tests fork, so they are linked
# statically here; the program stays as users build it.
set(DYNAMIC_ARRAYS_STATIC_TESTS ON)
