// Box blurs and the downscaled fast blur built on them.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// One horizontal box-blur pass of window 2r + 1 (indices clamped to the
// row); alpha 255. `dst` gets the source size; a negative radius counts as 0.
void BoxBlurH(const Image& src, int32_t radius, Image& dst);
// The same along each column.
void BoxBlurV(const Image& src, int32_t radius, Image& dst);

// Block-averages `src` by `factor`, box-blurs twice with `radius` (at least 1)
// and resamples back to the source size into `dst`.
void FastBlur(const Image& src, int32_t factor, int32_t radius, Image& tmpA, Image& tmpB,
              Image& dst);

// FastBlur without the last step: the blurred small picture, kept in `tmpA`.
// `src` must not be empty.
const Image& FastBlurSmall(const Image& src, int32_t factor, int32_t radius, Image& tmpA, Image& tmpB);

}  // namespace omvia
