// The blend shared by compositing, masked blending and the overlay: per pixel
// weight w (0..255), each colour channel d = (d * (255 - w) + s * w) / 255,
// destination alpha kept.
#pragma once

#include <cstdint>

namespace omvia {

// `src` pixels are BGRA, or RGBA when `srcIsRgba` (red goes to red).
void BlendPixels(uint8_t* dst, const uint8_t* src, const uint8_t* weights, int32_t count,
                 bool srcIsRgba);

}  // namespace omvia
