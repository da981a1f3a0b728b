# Cross build for big-endian IBM Z Linux with Debian's g++-s390x-linux-gnu:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/linux-s390x.cmake
# (.ci/cross builds and tests it under qemu-user).

set(CMAKE_SYSTEM_PROCESSOR s390x)
set(MOVRA_CROSS_TRIPLET s390x-linux-gnu)
set(MOVRA_CROSS_MULTIARCH s390x-linux-gnu)
set(MOVRA_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
