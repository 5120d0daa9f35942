#include "imaging/masks.h"

#include <algorithm>
#include <cmath>

#include "imaging/parallel_for.h"
#include "imaging/simd.h"

namespace omvia {
namespace {

// BT.601 full-range chroma differences of 8-bit red, green, blue.
inline float Cb(float r, float g, float b) { return -0.168736f * r - 0.331264f * g + 0.5f * b; }
inline float Cr(float r, float g, float b) { return 0.5f * r - 0.418688f * g - 0.081312f * b; }

// Smooth step of v clamped to [0, 1]; NaN counts as 0.
inline float Smooth(float v) {
  v = v > 0 ? std::min(v, 1.0f) : 0.0f;
  return v * v * (3 - 2 * v);
}

enum class Spill { kNone, kGreen, kBlue };

struct KeyParams {
  float keyCb, keyCr, threshold, ramp, spill;
  Spill channel;
};

inline uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

OMVIA_SIMD_CLONES
void KeyRow(uint8_t* p, int32_t width, const KeyParams& k, uint8_t* mask) {
  for (int32_t x = 0; x < width; ++x, p += 4) {
    const float b = p[0], g = p[1], r = p[2];
    const float dCb = Cb(r, g, b) / 255 - k.keyCb;
    const float dCr = Cr(r, g, b) / 255 - k.keyCr;
    const float d = std::sqrt(dCb * dCb + dCr * dCr);
    const float alpha = Smooth((d - k.threshold) / k.ramp);
    mask[x] = static_cast<uint8_t>(alpha * 255);
    if (k.spill > 0 && alpha > 0) {
      const float amount = (1 - 0.5f * alpha) * k.spill;
      if (k.channel == Spill::kGreen) {
        const int32_t m = std::max(p[2], p[0]);
        if (p[1] > m) p[1] = ClampByte(static_cast<int32_t>(p[1] - (p[1] - m) * amount));
      } else if (k.channel == Spill::kBlue) {
        const int32_t m = std::max(p[1], p[2]);
        if (p[0] > m) p[0] = ClampByte(static_cast<int32_t>(p[0] - (p[0] - m) * amount));
      }
    }
  }
}

// Values from the channel may be anything; non-finite ones count as 0 and the
// spill amount is held to 0..1e6 so its products stay finite.
inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

void ChromaKeyMask(Image& image, const ChromaKey& key, Gray& mask) {
  if (image.Empty()) return;
  mask.Resize(image.width, image.height);
  KeyParams k;
  k.keyCb = Cb(key.r, key.g, key.b) / 255;
  k.keyCr = Cr(key.r, key.g, key.b) / 255;
  k.threshold = Finite(key.threshold);
  k.ramp = std::max((k.threshold + Finite(key.smoothness)) - k.threshold, 0.000001f);
  k.spill = std::min(Finite(key.spill), 1e6f);
  k.channel = key.g >= key.r && key.g >= key.b ? Spill::kGreen
              : key.b >= key.r                 ? Spill::kBlue
                                               : Spill::kNone;
  ParallelFor(image.height, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) KeyRow(image.Row(y), image.width, k, mask.Row(y));
  });
}

void SkinMask(const Image& image, Gray& mask) {
  if (image.Empty()) return;
  const int32_t w = image.width, h = image.height;
  mask.Resize(std::max(1, w / 4), std::max(1, h / 4));
  ParallelFor(mask.height, [&](int begin, int end) {
    for (int Y = begin; Y < end; ++Y) {
      const uint8_t* row = image.Row(std::min(h - 1, 4 * Y + 2));
      uint8_t* out = mask.Row(Y);
      for (int32_t X = 0; X < mask.width; ++X) {
        const uint8_t* p = row + static_cast<size_t>(std::min(w - 1, 4 * X + 2)) * 4;
        const float r = p[2], g = p[1], b = p[0];
        const float cb = 128 + Cb(r, g, b), cr = 128 + Cr(r, g, b);
        const float weightCb = Smooth((cb - 70) / 12) * (1 - Smooth((cb - 122) / 12));
        const float weightCr = Smooth((cr - 126) / 12) * (1 - Smooth((cr - 168) / 12));
        out[X] = static_cast<uint8_t>(weightCb * weightCr * 255);
      }
    }
  });
}

}  // namespace omvia
