# Cross build of movra.exe for 32-bit Windows with Debian's
# g++-mingw-w64-i686 (CMakeLists.txt adds -msse2 -mfpmath=sse, as for every
# 32-bit x86 build, so movra.exe needs a Pentium 4 or later):
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DBUILD_TESTING=OFF

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MOVRA_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MOVRA_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MOVRA_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER ${MOVRA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MOVRA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries go into the executable, so movra.exe runs on any
# Windows (or under wine) as the single file it is, with no DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets CMake run the cross-built programs here (tests, try_run) under wine,
# whose 32-bit half is Debian's wine32:i386.
find_program(MOVRA_WINE NAMES wine)
if(MOVRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOVRA_WINE})
endif()
