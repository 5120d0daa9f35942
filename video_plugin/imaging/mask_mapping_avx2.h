// The mask mapping's blend across a row for upscaling maps, built for AVX2
// (mask_mapping_avx2.cpp is compiled with -mavx2; call only when UseAvx2()).
#pragma once

#include <cstdint>

namespace omvia {

// For each block of eight output columns b: line[8b + k] = src[x0] +
// diff[x0] * fx[8b + k] with x0 = base[b] + rel[8b + k], rel in 0..7. The
// eight source values at base[b] are loaded once and spread by a permute,
// which is far cheaper than a gather; `src` and `diff` must be readable 8
// values past the last base.
void BlendAcrossBlocksAvx2(const float* src, const float* diff, const int32_t* base, const int32_t* rel,
                           const float* fx, int32_t blocks, float* line);

}  // namespace omvia
