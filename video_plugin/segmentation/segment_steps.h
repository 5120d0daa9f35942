// The segmenter's steps around inference: sampling the frame into the model's
// input and turning the model's output into a smoothed, contrasted mask.
#pragma once

#include <cstdint>
#include <vector>

#include <pthreadpool.h>

#include "imaging/image.h"

namespace omvia {

// Nearest-neighbour sample of `frame` (blue, green, red, alpha) at the model's
// resolution: tensor row i, column j reads frame row min(h-1, h*i/height) and
// column min(w-1, w*j/width); writes red, green, blue in 0..1, interleaved.
// Rows are spread over `pool` when one is given.
void SampleFrameRgb(const Image& frame, int32_t width, int32_t height, float* rgb, pthreadpool_t pool = nullptr);

// Keeps the previous smoothed mask and turns each new output into mask bytes.
class MaskSmoother {
 public:
  // `values` holds width*height model outputs: probabilities, or logits when
  // any value lies outside [0, 1] (then all are passed through the logistic
  // function; NaN counts as 0). Smooths 0.6 new / 0.4 previous when the
  // previous mask has the same size, stretches contrast by 1.6 around 0.5 and
  // stores int(c * 255).
  void Apply(const float* values, int32_t width, int32_t height, Gray& mask);

 private:
  std::vector<float> previous_;
  std::vector<float> probabilities_;
};

}  // namespace omvia
