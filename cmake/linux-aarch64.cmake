# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
# (.ci/cross builds and tests it under qemu-user).

set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MOVRA_CROSS_TRIPLET aarch64-linux-gnu)
set(MOVRA_CROSS_MULTIARCH aarch64-linux-gnu)
set(MOVRA_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
