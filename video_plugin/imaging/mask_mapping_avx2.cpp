/*
 * Blends the whole blocks of eight output columns for MapInto's row fetch, which leaves the
 * remaining columns to BlendAcross.
 */
#include "imaging/mask_mapping_avx2.h"

#include <immintrin.h>

namespace omvia {

void BlendAcrossBlocksAvx2(const float* src, const float* diff, const int32_t* base, const int32_t* rel,
                           const float* fx, int32_t blocks, float* line) {
  for (int32_t b = 0; b < blocks; ++b) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rel + b * 8));
    // With base 10 and rel starting 0, 0, 1, 1, the first lanes take src[10], src[10], src[11],
    // src[11].
    const __m256 value = _mm256_permutevar8x32_ps(_mm256_loadu_ps(src + base[b]), index);
    const __m256 step = _mm256_permutevar8x32_ps(_mm256_loadu_ps(diff + base[b]), index);
    _mm256_storeu_ps(line + b * 8, _mm256_add_ps(value, _mm256_mul_ps(step, _mm256_loadu_ps(fx + b * 8))));
  }
}

}  // namespace omvia
