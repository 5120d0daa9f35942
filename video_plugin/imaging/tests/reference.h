// Plain per-pixel versions of the image operations, written straight from
// their formulas with no tables, vectors or row tricks. The library's fast
// versions must produce exactly the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/image.h"
#include "imaging/masks.h"
#include "imaging/placement.h"

namespace omvia::ref {

// Advances rng, so the order of calls decides what each picture contains.
Image RandomImage(int32_t w, int32_t h, std::mt19937& rng);
Gray RandomGray(int32_t w, int32_t h, std::mt19937& rng);

// Stride is in bytes. Quarter turns swap the size of the result; mirror and flip act on the
// already rotated picture.
Image Orient(const uint8_t* src, int32_t w, int32_t h, int32_t stride, int32_t rotation,
             bool mirror, bool flip);
// Overwrites only the given rectangle of dst, which must already have its size, and sets alpha
// there to 255.
void Resample(const Image& src, float sx, float sy, float sw, float sh, Image& dst, int32_t dx,
              int32_t dy, int32_t dw, int32_t dh);
// The tables run first, in blue, green, red order; the matrix is skipped unless matrixActive is
// set.
void ColorApply(const std::array<std::array<uint8_t, 256>, 3>& tables,
                const std::array<std::array<int32_t, 4>, 3>& matrix, bool matrixActive, Image& image);
void ApplyGain(Image& image, float gain);
void Sharpen(Image& image, float amount);
void Vignette(Image& image, float strength);
Image BoxBlurH(const Image& src, int32_t r);
Image BoxBlurV(const Image& src, int32_t r);
Image FastBlur(const Image& src, int32_t factor, int32_t radius);
std::vector<uint8_t> ToRgba(const Image& image);
std::vector<uint8_t> ToBgr24(const Image& image);
double MeanLuma(const Image& image);

// Here x and y are pixels of the width x height picture, not of the mask.
uint8_t MaskValue(const Gray& mask, int32_t width, int32_t height, int32_t x, int32_t y);
void BlendMasked(const Image& src, const Gray& mask, float amount, Image& dst);
void Composite(const Image& bg, const Gray& mask, Image& dst);
void BlendRgba(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, int32_t x, int32_t y,
               float opacity, Image& dst);
// Changes image as well when key.spill is above 0.
Gray ChromaKeyMask(Image& image, const ChromaKey& key);
Gray SkinMask(const Image& image);
// Leaves dst untouched if mw or mh is not positive.
void MapMaskToOutput(const Placement& placement, int32_t ow, int32_t oh, int32_t W, int32_t H, int32_t mw,
                     int32_t mh, const Gray& segMask, Gray& dst);

}  // namespace omvia::ref
