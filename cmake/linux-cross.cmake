# The part shared by the Linux cross toolchains (linux-*.cmake), which set
# before including it:
#   MOVRA_CROSS_TRIPLET    prefix of Debian's cross compiler (g++-TRIPLET)
#   MOVRA_CROSS_MULTIARCH  the target's library folder name on Debian
#   MOVRA_CROSS_QEMU       the qemu-user program that runs the target's code
#
# GoogleTest and GMP for the tests come from MOVRA_TARGET_ROOT, a folder into
# which the target's Debian packages are unpacked (.ci/cross makes it); the
# C and C++ libraries come with the cross compiler.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${MOVRA_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MOVRA_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MOVRA_CROSS_MULTIARCH})

# Toolchain files are read again for every try_compile; this carries the root over.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOVRA_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${MOVRA_CROSS_TRIPLET})
if(MOVRA_TARGET_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MOVRA_TARGET_ROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs start under qemu-user without a copy of the target's
# dynamic loader and libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CMake and ctest run the cross-built programs here (test discovery).
find_program(MOVRA_QEMU NAMES ${MOVRA_CROSS_QEMU})
if(MOVRA_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOVRA_QEMU})
endif()
