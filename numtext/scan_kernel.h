// The choice of the kernel that scans the number texts of a batch. Internal
// to numtext; the tests and the fuzzer force each kernel in turn and hold it
// against the byte-wise reading.
//
// portable: the SWAR scan of eight bytes at a time, compiled and used on
//           every machine that has no other kernel.
// ssse3:    x86-64 (GCC and Clang), chosen at run time when the CPU has
//           SSSE3, so that one binary still runs on the x86-64 baseline.
// avx2:     x86-64 (GCC and Clang), chosen at run time when the CPU has AVX2
//           with BMI1, BMI2 and POPCNT: a record's two numbers scanned
//           together, one in each half of a 32-byte register, and the
//           strides classified 32 bytes at a time. Texts it declines go to
//           the SSSE3 kernel.
// neon:     little-endian aarch64, where NEON is part of the baseline.
#pragma once

enum class ScanKernel { portable, ssse3, avx2, neon };

// Whether this build has the kernel and the CPU runs it.
bool scanKernelAvailable(ScanKernel kernel);

// The kernel the batches use: at start the best one available, unless the
// build forces the portable one (MOVRA_PORTABLE_SCAN).
ScanKernel scanKernel();

// Makes the batches use `kernel`; returns false, and changes nothing, when
// it is not available. For the tests and the fuzzer.
bool setScanKernel(ScanKernel kernel);

// "portable", "ssse3", "avx2" or "neon".
const char* scanKernelName(ScanKernel kernel);
