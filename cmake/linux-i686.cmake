# Cross build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
# (.ci/cross builds and tests it under qemu-user).

set(CMAKE_SYSTEM_PROCESSOR i686)
set(MOVRA_CROSS_TRIPLET i686-linux-gnu)
set(MOVRA_CROSS_MULTIARCH i386-linux-gnu)
set(MOVRA_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
