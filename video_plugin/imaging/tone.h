// In-place tone operations: the low-light curve, sharpening and the vignette.
#pragma once

#include "imaging/image.h"

namespace omvia {

class ColorProcessor;

// Shadow-lifting curve 1 - (1 - v)^gain; nothing when gain <= 1.01.
void ApplyGain(Image& image, float gain);

// Unsharp 4-neighbour Laplacian; `scratch` receives a copy of the image. The
// outermost rows and columns are kept. Nothing when amount <= 0 or the image is
// 2 pixels or less wide or high.
void Sharpen(Image& image, float amount, Image& scratch);

// Radial darkening toward the corners; nothing when strength <= 0. The weight
// table is cached process-wide per size and strength (pipeline worker only).
void Vignette(Image& image, float strength);

// The same as color.Apply(image), Sharpen(image, sharpness, scratch) and
// Vignette(image, vignette) in that order, in at most two passes over memory.
void ColorSharpenVignette(Image& image, const ColorProcessor& color, float sharpness, float vignette,
                          Image& scratch);

}  // namespace omvia
