// Box-blur kernels for windows of 3 to 127 pixels, in 16-bit lanes: the sums
// of such a window (at most 255 x 127) fit in 16 bits, and dividing by the
// window is an exact multiply-high by a 16-bit constant.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/image.h"

namespace omvia {

// floor(s / d) = ((s * m) >> 16) >> shift for every 0 <= s <= 255 d.
struct Divider16 {
  uint16_t m = 0;
  int shift = 0;
};
// False when d has no such constant (d outside 3..127, or even).
bool Divider16For(int32_t d, Divider16& out);

// Pixels past the padded row that the AVX2 row may read.
constexpr int32_t kBoxRowH16Slack = 8;

// The 16-bit values of scratch BoxRowH16 needs for a row of w pixels.
inline size_t BoxRowH16Scratch(int32_t w, int32_t r) {
  return (static_cast<size_t>(w) + 2 * static_cast<size_t>(r) + 1 + kBoxRowH16Slack) * 4;
}

// One row of BoxBlurH with radius r (2r + 1 = the divider's d); `scratch`
// holds BoxRowH16Scratch(w, r) values.
void BoxRowH16(const uint8_t* row, int32_t w, int32_t r, const Divider16& div, uint16_t* scratch,
               uint8_t* out);

// Rows [y0, y1) of BoxBlurV with radius r; `sums` holds width x 4 values.
void BoxRowsV16(const Image& src, int32_t r, const Divider16& div, int32_t y0, int32_t y1,
                uint16_t* sums, Image& dst);

// The AVX2 builds of the two (box_blur16_avx2.cpp), which the two above hand
// over to when the processor has AVX2; `ext` holds (w + 2r + 1 +
// kBoxRowH16Slack) x 4 bytes.
void BoxRowH16Avx2(const uint8_t* row, int32_t w, int32_t r, const Divider16& div, uint8_t* ext,
                   uint8_t* out);
void BoxRowsV16Avx2(const Image& src, int32_t r, const Divider16& div, int32_t y0, int32_t y1,
                    uint16_t* sums, Image& dst);

}  // namespace omvia
