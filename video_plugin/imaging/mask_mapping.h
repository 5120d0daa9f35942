// The segmentation mask brought into output geometry, and its bounding box.
#pragma once

#include <cstdint>

#include "imaging/image.h"
#include "imaging/placement.h"

namespace omvia {

// Resamples `segMask` (covering the oriented frame ow x oh) through the same
// placement as the picture into `dst` of mw x mh, standing for the output
// W x H; `dst` is cleared to 0 first so bars count as background. The pipeline
// calls it with mw = max(1, W / 2), mh = max(1, H / 2).
void MapMaskToOutput(const Placement& placement, int32_t ow, int32_t oh, int32_t W, int32_t H,
                     int32_t mw, int32_t mh, const Gray& segMask, Gray& dst);

// Normalised bounding box of the pixels >= threshold; false when there is none.
bool MaskBounds(const Gray& mask, int32_t threshold, RectF& out);

}  // namespace omvia
