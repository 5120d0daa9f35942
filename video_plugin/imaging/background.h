// The picture behind a compositing mask: blurred output, a stored image fitted
// by fill, or a plain colour.
#pragma once

#include <cstdint>
#include <mutex>

#include "imaging/image.h"

namespace omvia {

// Background mode numbers; any other value composites over the colour.
enum BackgroundMode : int32_t { kBackgroundNone = 0, kBackgroundBlur = 1, kBackgroundImage = 2 };

struct BackgroundSettings {
  int32_t mode = kBackgroundNone;
  int32_t blur = 8;
  uint8_t r = 20, g = 20, b = 24;
};

// Worker-owned images of BackgroundFor: the cache (output size) with the
// background version it was rendered from (0 after a colour fill) and the blur
// scratch.
struct BackgroundState {
  Image cache;
  uint64_t cacheVersion = 0;
  Image blurred, tmpA, tmpB;
  // Set while the cache holds nothing but this colour (BGRA as one word), so
  // an unchanged colour is not painted again every frame.
  bool colourFilled = false;
  uint32_t colour = 0;
};

// Returns the background for `output` (the output picture at the compositing
// step). `imagesLock` guards `image` and `imageVersion`; it is taken only to
// read them (mode 2), so the blur runs without it.
const Image& BackgroundFor(const BackgroundSettings& settings, const Image& output,
                           std::mutex& imagesLock, const Image& image,
                           const uint64_t& imageVersion, BackgroundState& state);

// Composites `output` over its background where `mask` is low. A blurred
// background is blended straight from the small blurred picture, row by row,
// with the same bytes as compositing over BackgroundFor's full-size one.
void CompositeBackground(const BackgroundSettings& settings, const Gray& mask, Image& output,
                         std::mutex& imagesLock, const Image& image, const uint64_t& imageVersion,
                         BackgroundState& state);

}  // namespace omvia
