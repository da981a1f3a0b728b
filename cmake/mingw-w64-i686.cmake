# Cross build of movra.exe for 32-bit Windows with Debian's
# g++-mingw-w64-i686 (CMakeLists.txt adds -msse2 -mfpmath=sse, as for every
# 32-bit x86 build, so movra.exe needs a Pentium 4 or later):
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DBUILD_TESTING=OFF

set(CMAKE_SYSTEM_PROCESSOR i686)
set(MOVRA_MINGW_TRIPLET i686-w64-mingw32)
# The 32-bit half of wine is Debian's wine32:i386.
set(MOVRA_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
