// A frame sink for tests: remembers how many frames arrived, their size and
// stride, and the colour of the centre pixel of the last one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct FrameProbe {
  std::atomic<int> frames{0};
  std::atomic<int> width{0}, height{0}, stride{0};
  std::atomic<int> red{0}, green{0}, blue{0};

  static void onFrame(void* context, int64_t, const uint8_t* pixels, int32_t w, int32_t h, int32_t stride, int32_t) {
    auto* self = static_cast<FrameProbe*>(context);
    const uint8_t* centre = pixels + size_t(h / 2) * size_t(stride) + size_t(w / 2) * 4;
    self->blue = centre[0];
    self->green = centre[1];
    self->red = centre[2];
    self->width = w;
    self->height = h;
    self->stride = stride;
    ++self->frames;
  }
};
