/*
 * Chooses what shows behind the mask and blends the output over it. The image and colour modes
 * share one cache that is kept between frames, and its version and colour flag tell which of them
 * it holds, so each fill must update both. Blur has its own buffers and is recomputed on every
 * call.
 */
#include "imaging/background.h"

#include <algorithm>

#include "imaging/blur.h"
#include "imaging/masked.h"
#include "imaging/parallel_for.h"
#include "imaging/placement.h"

namespace omvia {

const Image& BackgroundFor(const BackgroundSettings& settings, const Image& output,
                           std::mutex& imagesLock, const Image& image,
                           const uint64_t& imageVersion, BackgroundState& state) {
  if (output.Empty()) {
    // Both marks are cleared with the pixels, so the next non-empty output is rendered afresh.
    state.cache.Resize(0, 0);
    state.cacheVersion = 0;
    state.colourFilled = false;
    return state.cache;
  }
  if (settings.mode == kBackgroundBlur) {
    FastBlur(output, 4, std::max(1, settings.blur), state.tmpA, state.tmpB, state.blurred);
    return state.blurred;
  }
  if (settings.mode == kBackgroundImage) {
    // Held while rendering, since that reads the image's pixels. The caller gets the cache, not
    // the image, and needs no lock for it. An empty image falls through to the colour.
    std::lock_guard<std::mutex> lock(imagesLock);
    if (!image.Empty()) {
      // Version 0 marks a colour fill, so a stored image needs a nonzero version to replace one of
      // the same size.
      if (state.cacheVersion != imageVersion || state.cache.width != output.width ||
          state.cache.height != output.height) {
        state.cache.Resize(output.width, output.height);
        RenderFitted(image, RectF{0, 0, 1, 1}, kFitFill, state.cache);
        state.cacheVersion = imageVersion;
        state.colourFilled = false;
      }
      return state.cache;
    }
  }
  // Opaque alpha on top: the default 20, 20, 24 becomes 0xFF141418.
  const uint32_t colour = 0xFF000000u | uint32_t{settings.r} << 16 | uint32_t{settings.g} << 8 | settings.b;
  if (state.colourFilled && state.colour == colour && state.cache.width == output.width &&
      state.cache.height == output.height) {
    state.cacheVersion = 0;
    return state.cache;
  }
  state.cache.Resize(output.width, output.height);
  ParallelFor(state.cache.height, state.cache.Stride(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(state.cache.Row(y));
      std::fill(row, row + state.cache.width, colour);
    }
  });
  state.cacheVersion = 0;
  state.colourFilled = true;
  state.colour = colour;
  return state.cache;
}

void CompositeBackground(const BackgroundSettings& settings, const Gray& mask, Image& output,
                         std::mutex& imagesLock, const Image& image, const uint64_t& imageVersion,
                         BackgroundState& state) {
  if (settings.mode == kBackgroundBlur && !output.Empty()) {
    // The small blur is finished before blending starts overwriting the output it was taken from.
    CompositeStretched(FastBlurSmall(output, 4, std::max(1, settings.blur), state.tmpA, state.tmpB), mask, output);
    return;
  }
  Composite(BackgroundFor(settings, output, imagesLock, image, imageVersion, state), mask, output);
}

}  // namespace omvia
