# Cross build for 32-bit ARM (hard float) Linux with Debian's g++-arm-linux-gnueabihf:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armhf.cmake
# (.ci/cross builds and tests it under qemu-user).

set(CMAKE_SYSTEM_PROCESSOR arm)
set(MOVRA_CROSS_TRIPLET arm-linux-gnueabihf)
set(MOVRA_CROSS_MULTIARCH arm-linux-gnueabihf)
set(MOVRA_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
