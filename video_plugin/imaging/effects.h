// Frame effects built from the operations: beautify, automatic framing and the
// low-light gain. The pipeline keeps their state and calls them from
// ProcessFrame in its order.
#pragma once

#include <cstdint>

#include "imaging/image.h"
#include "imaging/placement.h"

namespace omvia {

// Skin smoothing: skin mask, fast blur (factor 2, radius 3), then a blend of up
// to 85 % of the blurred picture into the skin areas. Nothing when amount <= 0.
struct BeautifyScratch {
  Gray skin;
  Image blurred, tmpA, tmpB;
};
void Beautify(Image& output, float amount, BeautifyScratch& scratch);

// One step of automatic framing: moves `state` (normalised to the oriented
// frame ow x oh, (0, 0, 1, 1) after construction and on an active source
// change) 6 % toward a crop around the person of `segMask`, with `padding`
// and the aspect of the output W x H; unchanged when the mask holds no person.
// Returns the new state, which is the crop for this frame.
RectF AutoFrameStep(const Gray& segMask, float padding, int32_t W, int32_t H, int32_t ow,
                    int32_t oh, RectF& state);

// One step of the low-light gain: moves `state` 5 % toward 0.42 / mean luma
// (1..2.6; 1 in near darkness) and applies it. The caller resets the state to
// 1 while low light is off.
void LowLightStep(Image& output, float& state);

}  // namespace omvia
