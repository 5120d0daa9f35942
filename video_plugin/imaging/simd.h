// Vector code paths. Hot loops written as plain C++ are compiled twice, for
// AVX2 and for the x86-64 baseline, and the loader picks the version the
// processor supports (GCC function multi-versioning). Hand-written kernels
// for SSSE3 or AVX2 are chosen at run time through the checks below, which
// the environment variable OMVIA_IMAGING_BASELINE=1 turns off so tests can
// run the baseline kernels on any machine.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define OMVIA_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OMVIA_SIMD_CLONES
#endif

namespace omvia {

bool UseSsse3();
bool UseAvx2();

}  // namespace omvia
