# What the two mingw-w64 toolchain files share; each sets
# CMAKE_SYSTEM_PROCESSOR, MOVRA_MINGW_TRIPLET and MOVRA_WINE_NAMES first.

set(CMAKE_SYSTEM_NAME Windows)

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

# Lets CMake run the cross-built programs here (tests, try_run) under wine.
find_program(MOVRA_WINE NAMES ${MOVRA_WINE_NAMES})
if(MOVRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MOVRA_WINE})
endif()
