// Masks from colour: the chroma key with spill suppression and the skin mask.
#pragma once

#include <cstdint>

#include "imaging/image.h"

namespace omvia {

struct ChromaKey {
  bool enabled = false;
  uint8_t r = 0, g = 255, b = 0;
  float threshold = 0.18f;
  float smoothness = 0.08f;
  float spill = 0.5f;
};

// Compositing mask at the image's size: 0 where the colour is within
// `threshold` of the key (in Cb/Cr), 255 beyond threshold + smoothness. Key
// colour spill (green or blue, whichever dominates the key) is pulled out of
// the image in place.
void ChromaKeyMask(Image& image, const ChromaKey& key, Gray& mask);

// Skin likelihood 0..255 at a quarter of the image's width and height.
void SkinMask(const Image& image, Gray& mask);

}  // namespace omvia
