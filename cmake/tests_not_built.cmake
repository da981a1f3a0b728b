# Run by ctest in a build without the tests: fails, saying what to install.
message(FATAL_ERROR "The tests were not built: GoogleTest or GMP is missing. "
                    "On Debian: apt-get install -y ${PACKAGES}; then configure and build again "
                    "(-DMOVRA_TESTS=ON makes configuring stop when they are still missing).")
