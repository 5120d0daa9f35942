// Picture-in-picture: where the second phone's picture goes on the output and
// how it is drawn. The pipeline copies and orients the PiP frame itself.
#pragma once

#include <cstdint>

#include "imaging/image.h"
#include "imaging/placement.h"

namespace omvia {

struct PipLayout {
  int32_t px = 0, py = 0, pw = 0, ph = 0;  // picture rectangle on the output
  int32_t border = 0;                      // white frame width
};

// Geometry on a W x H output for a pipW x pipH picture at `pipRect` (its
// height is not used: the picture keeps its own aspect ratio).
PipLayout PlacePip(int32_t W, int32_t H, const RectF& pipRect, int32_t pipW, int32_t pipH);

// Paints the white frame and resamples the whole of `pip` into the visible
// part of its rectangle on `output`. Nothing when either is empty.
void DrawPip(const Image& pip, const RectF& pipRect, Image& output);

}  // namespace omvia
