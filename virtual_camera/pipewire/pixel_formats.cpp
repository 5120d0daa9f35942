/*
 * Converts packed BGR pictures to YUY2 in integer arithmetic, two pixels at a time: each pixel
 * keeps its own luma, and the pair's averaged colour supplies U and V.
 */
#include "pixel_formats.h"

namespace omvia {
namespace {

// Weights are scaled by 256: pure red gives (66 * 255 + 128) >> 8 = 66, plus 16 = 82.
inline uint8_t Luma(int r, int g, int b) { return static_cast<uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline uint8_t BlueDifference(int r, int g, int b) {
  return static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline uint8_t RedDifference(int r, int g, int b) {
  return static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

}  // namespace

void BgrToYuy2(const uint8_t* bgr, int width, int height, uint8_t* yuy2) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Rows are walked as one run, so an odd width would pair pixels across two rows.
  for (size_t i = 0; i + 1 < pixels; i += 2) {
    const uint8_t* p = bgr + i * 3;
    const int b0 = p[0], g0 = p[1], r0 = p[2];
    const int b1 = p[3], g1 = p[4], r1 = p[5];
    // The pair shares one colour sample: the mean of its two pixels.
    const int r = (r0 + r1 + 1) >> 1, g = (g0 + g1 + 1) >> 1, b = (b0 + b1 + 1) >> 1;
    uint8_t* out = yuy2 + i * 2;
    out[0] = Luma(r0, g0, b0);
    out[1] = BlueDifference(r, g, b);
    out[2] = Luma(r1, g1, b1);
    out[3] = RedDifference(r, g, b);
  }
}

}  // namespace omvia
