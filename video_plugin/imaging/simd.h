// Hot loops are compiled twice, for AVX2 and for the x86-64 baseline, and the
// loader picks the version the processor supports (GCC function multi-versioning).
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__) && !defined(__clang__)
#define OMVIA_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OMVIA_SIMD_CLONES
#endif
