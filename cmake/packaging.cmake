# Installation and packaging: `cmake --install` puts movra and movra-many in
# bin/ and their manual pages in share/man/man1/; `cpack -G DEB` turns the same layout into a
# Debian package, and `cpack -G ZIP` does for a Windows cross build.

include(GNUInstallDirs)

install(TARGETS movra movra-many RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/movra.1 ${PROJECT_SOURCE_DIR}/doc/movra-many.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME movra)
set(CPACK_PACKAGE_VENDOR "movra developers")
set(CPACK_PACKAGE_CONTACT "movra developers <movra@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
movra reads a time history of samples (time and amplitude), computes the
mean amplitude of the samples whose time lies inside a window given on the
command line, subtracts it from every sample and writes the corrected
history to the file a.out in the current directory. movra-many runs it over
many records at once, each in a folder of its own, and lists the runs that
did not finish clean.]])
# A stripped binary keeps the package small; debugging happens on a build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "movra developers <movra@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what the binary really links, as dpkg-shlibdeps finds
# them; without it (no dpkg-dev) the C library stands in, the one library the
# binary links (libm is part of the libc6 package).
find_program(MOVRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MOVRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # movra-2.0-win32.zip or movra-2.0-win64.zip, for the exe inside.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  set(CPACK_GENERATOR DEB)
endif()

include(CPack)
