# Cross build of movra.exe for 64-bit Windows with Debian's
# g++-mingw-w64-x86-64:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOVRA_MINGW_TRIPLET x86_64-w64-mingw32)
set(MOVRA_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
