/*
 * Computes image operations one pixel at a time: orientation, scaling, colour, sharpening, blurs,
 * blending and masks, plus random inputs to feed them. An Image here holds four bytes per pixel in
 * blue, green, red, alpha order, with rows packed one after another; a Gray holds one byte per
 * pixel. Larger operations are built from smaller ones: FastBlur runs both box blurs and then
 * Resample, while BlendMasked and Composite take their weights from MaskValue. Nothing is
 * remembered between calls. Exact bytes are what count, so each truncation, shift and order of
 * float operations is part of the result.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>

namespace omvia::ref {
namespace {

// No bounds check: callers clamp or clip x and y first. The row offset is widened to size_t before
// multiplying, so a large picture does not overflow 32 bits.
uint8_t* Px(Image& im, int32_t x, int32_t y) { return im.data.data() + (size_t(y) * im.width + x) * 4; }
const uint8_t* Px(const Image& im, int32_t x, int32_t y) {
  return im.data.data() + (size_t(y) * im.width + x) * 4;
}

// Chroma is left centred on 0 (about -127.5 to 127.5 for byte inputs). The coefficients sum to 0,
// so any grey gives 0; SkinMask adds the usual 128 itself.
float Cb(float r, float g, float b) { return -0.168736f * r - 0.331264f * g + 0.5f * b; }
float Cr(float r, float g, float b) { return 0.5f * r - 0.418688f * g - 0.081312f * b; }
// Smooth step from 0 to 1 that is flat at both ends; inputs outside 0..1 are held there. S(0.25) =
// 0.0625 * 2.5 = 0.15625.
float S(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v * v * (3 - 2 * v);
}

}  // namespace

Image RandomImage(int32_t w, int32_t h, std::mt19937& rng) {
  Image im;
  im.Resize(w, h);
  // One draw per byte, keeping its low 8 bits, so the same generator state gives the same picture.
  // Alpha is random too, which shows whether an operation keeps it or overwrites it.
  for (auto& b : im.data) b = static_cast<uint8_t>(rng());
  return im;
}

Gray RandomGray(int32_t w, int32_t h, std::mt19937& rng) {
  Gray g;
  g.Resize(w, h);
  for (auto& b : g.data) b = static_cast<uint8_t>(rng());
  return g;
}

// Walks the output and looks up where each pixel came from, so no output pixel is left unset.
// Mirror and flip are undone first, in output coordinates, and the rotation after that; swapping
// the two steps would change the result for quarter turns. Rotation is clockwise: with w = 4, h =
// 3 and 90 degrees, output (0, 0) reads source (0, 2), the bottom left corner.
Image Orient(const uint8_t* src, int32_t w, int32_t h, int32_t stride, int32_t rotation,
             bool mirror, bool flip) {
  // Brings negative and large angles into 0..359: -90 becomes 270 and 450 becomes 90. An angle
  // that is not a multiple of 90 ends up treated as no rotation.
  const int32_t r = ((rotation % 360) + 360) % 360;
  const bool quarter = r == 90 || r == 270;
  Image dst;
  dst.Resize(quarter ? h : w, quarter ? w : h);
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      const int32_t yy = flip ? dst.height - 1 - y : y;
      const int32_t xx = mirror ? dst.width - 1 - x : x;
      int32_t sx = xx, sy = yy;
      if (r == 90) {
        sx = yy;
        sy = h - 1 - xx;
      } else if (r == 180) {
        sx = w - 1 - xx;
        sy = h - 1 - yy;
      } else if (r == 270) {
        sx = w - 1 - yy;
        sy = xx;
      }
      // The source stride is in bytes and may be wider than w * 4, so Px cannot be used on it.
      // Alpha is copied along with the colours.
      for (int c = 0; c < 4; ++c) Px(dst, x, y)[c] = src[size_t(sy) * stride + size_t(sx) * 4 + c];
    }
  }
  return dst;
}

// Bilinear scaling of a source rectangle into a destination rectangle, matching pixel centres. For
// sw = 4 and dw = 2, column 0 maps to 0.5 * 2 - 0.5 = 0.5, an even mix of source columns 0 and 1.
// The destination rectangle is not clipped, so it must lie inside dst, and src must not be empty.
void Resample(const Image& src, float sx, float sy, float sw, float sh, Image& dst, int32_t dx,
              int32_t dy, int32_t dw, int32_t dh) {
  const int32_t W = src.width, H = src.height;
  for (int32_t j = 0; j < dh; ++j) {
    float y = (j + 0.5f) * sh / dh + sy - 0.5f;
    // The limit is the whole source, not the rectangle, so samples at the edge of a crop can mix
    // in pixels just outside it.
    y = std::clamp(y, 0.0f, float(H - 1));
    const int32_t y0 = int32_t(y), y1 = std::min(H - 1, y0 + 1), wy = int32_t((y - y0) * 256);
    for (int32_t i = 0; i < dw; ++i) {
      // The row formula multiplies before dividing while this one divides first. The two can round
      // differently in float, so rewriting either to match the other may move a weight by one
      // step.
      float x = sw / dw * (i + 0.5f) + sx - 0.5f;
      x = std::clamp(x, 0.0f, float(W - 1));
      const int32_t x0 = int32_t(x), x1 = std::min(W - 1, x0 + 1), wx = int32_t((x - x0) * 256);
      uint8_t* out = Px(dst, dx + i, dy + j);
      for (int c = 0; c < 3; ++c) {
        const int32_t top = (256 - wx) * Px(src, x0, y0)[c] + wx * Px(src, x1, y0)[c];
        const int32_t bottom = (256 - wx) * Px(src, x0, y1)[c] + wx * Px(src, x1, y1)[c];
        // The weights of each axis sum to 256, so the total is scaled by 65536 and the shift by 16
        // removes that, rounding down. The largest sum, 255 * 65536, still fits in 32 bits.
        out[c] = uint8_t(((256 - wy) * top + wy * bottom) >> 16);
      }
      out[3] = 255;
    }
  }
}

void ColorApply(const std::array<std::array<uint8_t, 256>, 3>& t,
                const std::array<std::array<int32_t, 4>, 3>& m, bool matrixActive, Image& image) {
  for (size_t p = 0; p < image.data.size(); p += 4) {
    uint8_t* px = image.data.data() + p;
    const int32_t b = t[0][px[0]], g = t[1][px[1]], r = t[2][px[2]];
    if (!matrixActive) {
      px[0] = uint8_t(b), px[1] = uint8_t(g), px[2] = uint8_t(r);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Matrix rows and columns both run blue, green, red, and the fourth column is an offset.
      // Coefficients have 12 fractional bits: 4096 means 1.0, so 4096 * 200 >> 12 gives 200. The
      // sum is 64-bit so that large coefficients cannot overflow it.
      const int64_t v = int64_t(m[c][0]) * b + int64_t(m[c][1]) * g + int64_t(m[c][2]) * r + m[c][3];
      // 1 << 20 is 256 << 12, the first sum whose result would no longer fit in a byte.
      px[c] = v < 0 ? 0 : v < (1 << 20) ? uint8_t(v >> 12) : 255;
    }
  }
}

void ApplyGain(Image& image, float gain) {
  if (gain <= 1.01f) return;
  for (size_t p = 0; p < image.data.size(); p += 4) {
    for (int c = 0; c < 3; ++c) {
      // Brightens by raising the distance from white to a power, so black and white stay put. With
      // gain 2, 128 becomes 1 - (127 / 255)^2 = 0.752, which is stored as 192.
      const double v = std::clamp(1 - std::pow(1 - image.data[p + c] / 255.0, double(gain)), 0.0, 1.0);
      image.data[p + c] = uint8_t(std::round(255 * v));
    }
  }
}

void Sharpen(Image& image, float amount) {
  if (amount <= 0 || image.width <= 2 || image.height <= 2) return;
  // Neighbours must be read from an untouched copy; otherwise the pixels above and to the left
  // would already be sharpened.
  const Image s = image;
  const int32_t q = int32_t(amount * 256);
  for (int32_t y = 1; y < image.height - 1; ++y) {
    for (int32_t x = 1; x < image.width - 1; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int32_t v = Px(s, x, y)[c];
        // The difference from the four neighbours, scaled by q / 256, is added back. For 100 among
        // neighbours of 90, lap is 40; with amount 0.5, q is 128 and the result is 120. The
        // outermost pixels lack a neighbour and stay as they are.
        const int32_t lap = 4 * v - Px(s, x, y - 1)[c] - Px(s, x, y + 1)[c] - Px(s, x - 1, y)[c] -
                            Px(s, x + 1, y)[c];
        Px(image, x, y)[c] = uint8_t(std::clamp(v + ((lap * q) >> 8), 0, 255));
      }
    }
  }
}

void Vignette(Image& image, float strength) {
  if (strength <= 0) return;
  const float cx = image.width / 2.0f, cy = image.height / 2.0f, R = std::sqrt(cx * cx + cy * cy);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Distance from the centre relative to the half diagonal, so pixel (0, 0) is at 1. Darkening
      // starts at 0.45 and would be complete at 1.05, which is beyond the corner: at strength 1
      // the corner weight is 5, not 0.
      const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / R;
      const float u = std::clamp((d - 0.45f) / 0.59999996f, 0.0f, 1.0f);
      const int32_t weight = int32_t((1 - u * u * (3 - 2 * u) * strength) * 255);
      // The shift divides by 256 while the top weight is 255, so even the undimmed centre loses
      // one level: 200 becomes 199.
      for (int c = 0; c < 3; ++c) Px(image, x, y)[c] = uint8_t((Px(image, x, y)[c] * weight) >> 8);
    }
  }
}

// Keeps a running sum over 2r + 1 pixels, repeating the edge pixel where the window leaves the
// row. For r = 1 and the row 10, 20, 30 the sums are 40, 60 and 80, giving 13, 20 and 26.
Image BoxBlurH(const Image& src, int32_t r) {
  Image dst;
  dst.Resize(src.width, src.height);
  const int32_t w = src.width;
  for (int32_t y = 0; y < src.height; ++y) {
    int32_t sum[3] = {0, 0, 0};
    for (int32_t k = -r; k <= r; ++k) {
      for (int c = 0; c < 3; ++c) sum[c] += Px(src, std::clamp(k, 0, w - 1), y)[c];
    }
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) Px(dst, x, y)[c] = uint8_t(sum[c] / (2 * r + 1));
      Px(dst, x, y)[3] = 255;
      for (int c = 0; c < 3; ++c) {
        // Slides the window to x + 1. Both indices are clamped just as in the initial sum, so each
        // repeated edge pixel is removed as often as it was added.
        sum[c] += Px(src, std::min(w - 1, x + r + 1), y)[c] - Px(src, std::max(0, x - r), y)[c];
      }
    }
  }
  return dst;
}

Image BoxBlurV(const Image& src, int32_t r) {
  Image dst;
  dst.Resize(src.width, src.height);
  const int32_t h = src.height;
  for (int32_t x = 0; x < src.width; ++x) {
    int32_t sum[3] = {0, 0, 0};
    for (int32_t k = -r; k <= r; ++k) {
      for (int c = 0; c < 3; ++c) sum[c] += Px(src, x, std::clamp(k, 0, h - 1))[c];
    }
    for (int32_t y = 0; y < h; ++y) {
      for (int c = 0; c < 3; ++c) Px(dst, x, y)[c] = uint8_t(sum[c] / (2 * r + 1));
      Px(dst, x, y)[3] = 255;
      for (int c = 0; c < 3; ++c) {
        sum[c] += Px(src, x, std::min(h - 1, y + r + 1))[c] - Px(src, x, std::max(0, y - r))[c];
      }
    }
  }
  return dst;
}

// Shrinks by block averages, blurs the small picture twice in both directions and enlarges it
// again. The blur therefore reaches about factor times further than radius suggests.
Image FastBlur(const Image& src, int32_t factor, int32_t radius) {
  const int32_t f = std::max(1, factor), w = src.width, h = src.height;
  Image a;
  // The division drops a remainder: at width 10 and factor 4 the small picture has 2 columns, and
  // source columns 8 and 9 are never read. A picture smaller than one block still gets one pixel,
  // averaged over what exists.
  a.Resize(std::max(1, w / f), std::max(1, h / f));
  for (int32_t Y = 0; Y < a.height; ++Y) {
    for (int32_t X = 0; X < a.width; ++X) {
      int64_t sum[3] = {0, 0, 0}, count = 0;
      for (int32_t y = Y * f; y < std::min((Y + 1) * f, h); ++y) {
        for (int32_t x = X * f; x < std::min((X + 1) * f, w); ++x) {
          for (int c = 0; c < 3; ++c) sum[c] += Px(src, x, y)[c];
          ++count;
        }
      }
      count = std::max<int64_t>(1, count);
      for (int c = 0; c < 3; ++c) Px(a, X, Y)[c] = uint8_t(sum[c] / count);
      Px(a, X, Y)[3] = 255;
    }
  }
  const int32_t r = std::max(1, radius);
  for (int pass = 0; pass < 2; ++pass) a = BoxBlurV(BoxBlurH(a, r), r);
  Image dst;
  dst.Resize(w, h);
  Resample(a, 0, 0, float(a.width), float(a.height), dst, 0, 0, w, h);
  return dst;
}

std::vector<uint8_t> ToRgba(const Image& image) {
  std::vector<uint8_t> out(image.data.size());
  for (size_t p = 0; p < image.data.size(); p += 4) {
    // Swaps blue and red, and makes the result opaque whatever alpha was stored.
    out[p] = image.data[p + 2], out[p + 1] = image.data[p + 1], out[p + 2] = image.data[p], out[p + 3] = 255;
  }
  return out;
}

std::vector<uint8_t> ToBgr24(const Image& image) {
  std::vector<uint8_t> out;
  for (size_t p = 0; p < image.data.size(); p += 4) {
    out.push_back(image.data[p]), out.push_back(image.data[p + 1]), out.push_back(image.data[p + 2]);
  }
  return out;
}

double MeanLuma(const Image& image) {
  if (image.Empty()) return 0;
  // Samples a grid rather than every pixel: 640 x 480 gives a step of 10, so 64 x 48 samples.
  const int32_t step = std::max(1, std::min(image.width, image.height) / 48);
  double sum = 0, n = 0;
  for (int32_t y = 0; y < image.height; y += step) {
    for (int32_t x = 0; x < image.width; x += step) {
      const uint8_t* p = Px(image, x, y);
      // The weights sum to 256. Each sample is cut to a whole number before it is added, so
      // summing first and shifting later would give a different mean.
      sum += (54 * p[2] + 183 * p[1] + 19 * p[0]) >> 8;
      n += 1;
    }
  }
  return sum / n / 255;
}

// Reads the mask as if it were stretched over width x height, with the same centre rule and 8-bit
// weights as Resample. A mask 2 wide over 4 pixels gives x = 0.25 at i = 1, so the weights are 192
// and 64. The mask must not be empty.
uint8_t MaskValue(const Gray& mask, int32_t width, int32_t height, int32_t i, int32_t j) {
  const int32_t mw = mask.width, mh = mask.height;
  float x = (i + 0.5f) * mw / width - 0.5f;
  x = std::clamp(x, 0.0f, float(mw - 1));
  const int32_t x0 = int32_t(x), x1 = std::min(mw - 1, x0 + 1), fx = int32_t((x - x0) * 256);
  float y = (j + 0.5f) * mh / height - 0.5f;
  y = std::clamp(y, 0.0f, float(mh - 1));
  const int32_t y0 = int32_t(y), y1 = std::min(mh - 1, y0 + 1), fy = int32_t((y - y0) * 256);
  auto M = [&](int32_t xx, int32_t yy) { return int32_t(mask.data[size_t(yy) * mw + xx]); };
  return uint8_t((fy * ((256 - fx) * M(x0, y1) + fx * M(x1, y1)) +
                  (256 - fy) * ((256 - fx) * M(x0, y0) + fx * M(x1, y0))) >> 16);
}

void BlendMasked(const Image& src, const Gray& mask, float amount, Image& dst) {
  const int32_t a = int32_t(std::clamp(amount, 0.0f, 1.0f) * 256);
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      // At amount 1, a is 256 and h equals the mask value, so a full mask copies src exactly. At
      // 0.5 a mask of 255 gives h = 127.
      const int32_t h = (a * MaskValue(mask, dst.width, dst.height, x, y)) >> 8;
      for (int c = 0; c < 3; ++c) {
        Px(dst, x, y)[c] = uint8_t((Px(dst, x, y)[c] * (255 - h) + Px(src, x, y)[c] * h) / 255);
      }
    }
  }
}

void Composite(const Image& bg, const Gray& mask, Image& dst) {
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      const int32_t m = MaskValue(mask, dst.width, dst.height, x, y);
      for (int c = 0; c < 3; ++c) {
        // Mask 255 keeps dst and mask 0 shows bg, which must cover at least the size of dst.
        Px(dst, x, y)[c] = uint8_t((m * Px(dst, x, y)[c] + (255 - m) * Px(bg, x, y)[c]) / 255);
      }
    }
  }
}

void BlendRgba(const std::vector<uint8_t>& rgba, int32_t w, int32_t h, int32_t x, int32_t y,
               float opacity, Image& dst) {
  const int32_t a = int32_t(std::clamp(opacity, 0.0f, 1.0f) * 256);
  // Start and end are clipped to dst, so the overlay may hang over any side: at x = -10 its first
  // ten columns are skipped.
  for (int32_t row = std::max(0, -y); row < std::min(dst.height - y, h); ++row) {
    for (int32_t col = std::max(0, -x); col < std::min(dst.width - x, w); ++col) {
      const uint8_t* s = rgba.data() + (size_t(row) * w + col) * 4;
      int32_t e = s[3] * a;
      // Below 256 the shifted weight would be 0 and the pixel would not change.
      if (e <= 255) continue;
      e >>= 8;
      uint8_t* d = Px(dst, x + col, y + row);
      d[2] = uint8_t((d[2] * (255 - e) + e * s[0]) / 255);
      d[1] = uint8_t((d[1] * (255 - e) + e * s[1]) / 255);
      d[0] = uint8_t((d[0] * (255 - e) + e * s[2]) / 255);
    }
  }
}

// Builds a mask from each pixel's chroma distance to the key (0 near the key, 255 far from it) and
// removes key-coloured spill from image in place. Brightness has no part in the distance.
Gray ChromaKeyMask(Image& image, const ChromaKey& key) {
  Gray mask;
  mask.Resize(image.width, image.height);
  const float keyCb = Cb(key.r, key.g, key.b) / 255, keyCr = Cr(key.r, key.g, key.b) / 255;
  // Green wins ties, and a key that is mostly red gets no spill removal.
  const bool greenSpill = key.g >= key.r && key.g >= key.b;
  const bool blueSpill = !greenSpill && key.b >= key.r;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      uint8_t* p = Px(image, x, y);
      const int32_t B = p[0], G = p[1], R = p[2];
      const float dCb = Cb(R, G, B) / 255 - keyCb, dCr = Cr(R, G, B) / 255 - keyCr;
      const float d = std::sqrt(dCb * dCb + dCr * dCr);
      const float alpha =
          S((d - key.threshold) / std::max((key.threshold + key.smoothness) - key.threshold, 0.000001f));
      mask.data[size_t(y) * image.width + x] = uint8_t(int32_t(alpha * 255));
      // A spill above 1 would pull the channel below 0: it stops at 0.
      if (key.spill > 0 && alpha > 0) {
        // Spill removal is weakest where the pixel is fully kept. With alpha 1 and spill 1 the
        // amount is 0.5, so G = 200 over a larger neighbour channel of 120 drops to 160.
        const float amount = (1 - 0.5f * alpha) * key.spill;
        if (greenSpill) {
          const int32_t m = std::max(R, B);
          if (G > m) p[1] = uint8_t(std::clamp(int32_t(G - (G - m) * amount), 0, 255));
        } else if (blueSpill) {
          const int32_t m = std::max(G, R);
          if (B > m) p[0] = uint8_t(std::clamp(int32_t(B - (B - m) * amount), 0, 255));
        }
      }
    }
  }
  return mask;
}

Gray SkinMask(const Image& image) {
  Gray mask;
  const int32_t w = image.width, h = image.height;
  mask.Resize(std::max(1, w / 4), std::max(1, h / 4));
  for (int32_t Y = 0; Y < mask.height; ++Y) {
    for (int32_t X = 0; X < mask.width; ++X) {
      // One sample near the middle of each 4 x 4 block; the limits matter for pictures under 3
      // pixels wide or high.
      const uint8_t* p = Px(image, std::min(w - 1, 4 * X + 2), std::min(h - 1, 4 * Y + 2));
      const float cb = 128 + Cb(p[2], p[1], p[0]), cr = 128 + Cr(p[2], p[1], p[0]);
      // Each chroma channel has a soft window: full weight for cb 82 to 122 and cr 138 to 168,
      // fading over 12 on both sides. Neutral grey (128, 128) gets 0.5 * 0.074 and so a mask value
      // of 9.
      const float wCb = S((cb - 70) / 12) * (1 - S((cb - 122) / 12));
      const float wCr = S((cr - 126) / 12) * (1 - S((cr - 168) / 12));
      mask.data[size_t(Y) * mask.width + X] = uint8_t(int32_t(wCb * wCr * 255));
    }
  }
  return mask;
}

// Every output pixel finds its source position on its own.
void MapMaskToOutput(const Placement& p, int32_t ow, int32_t oh, int32_t W, int32_t H, int32_t mw, int32_t mh,
                     const Gray& segMask, Gray& dst) {
  if (mw <= 0 || mh <= 0) return;
  dst.Resize(mw, mh);
  // Cleared before the later checks, so those early returns leave an all-zero mask of the
  // requested size, and pixels outside the placement stay 0.
  std::fill(dst.data.begin(), dst.data.end(), 0);
  if (segMask.Empty() || ow <= 0 || oh <= 0 || W <= 0 || H <= 0) return;
  // Scales output coordinates to mask coordinates. With W = 1920 and mw = 480, a placement at dx =
  // 240 with dw = 1440 starts at column 60 and covers 360 columns.
  const float kx = static_cast<float>(mw) / W, ky = static_cast<float>(mh) / H;
  const int32_t r0 = static_cast<int32_t>(ky * p.dy), c0 = static_cast<int32_t>(kx * p.dx);
  if (r0 < 0 || c0 < 0 || r0 >= mh || c0 >= mw) return;
  const float rowsF = std::ceil(ky * p.dh), colsF = std::ceil(kx * p.dw);
  // Written as a negated test so that NaN is rejected as well.
  if (!(rowsF >= 1) || !(colsF >= 1)) return;
  // The limit is applied in float, before the cast, because a huge size would not fit in an int.
  const int32_t rows = static_cast<int32_t>(std::min<float>(rowsF, mh - r0));
  const int32_t cols = static_cast<int32_t>(std::min<float>(colsF, mw - c0));
  const int32_t maskW = segMask.width, maskH = segMask.height;
  // The segmentation mask spans the whole ow x oh source frame, so the source rectangle is scaled
  // to its size: sx = 160 of 1280 is column 32 of a 256-wide mask.
  const float srcX = p.sx * maskW / ow, srcY = p.sy * maskH / oh;
  const float srcW = p.sw * maskW / ow, srcH = p.sh * maskH / oh;
  if (!std::isfinite(srcX) || !std::isfinite(srcY) || !std::isfinite(srcW) || !std::isfinite(srcH)) return;
  for (int32_t i = 0; i < rows; ++i) {
    for (int32_t j = 0; j < cols; ++j) {
      const float y = std::clamp(srcY + (i + 0.5f) * srcH / rows - 0.5f, 0.0f, float(maskH - 1));
      const float x = std::clamp(srcX + (j + 0.5f) * srcW / cols - 0.5f, 0.0f, float(maskW - 1));
      const int32_t y0 = static_cast<int32_t>(y), y1 = std::min(maskH - 1, y0 + 1);
      const int32_t x0 = static_cast<int32_t>(x), x1 = std::min(maskW - 1, x0 + 1);
      // Weights stay in float here, unlike the 8-bit ones in MaskValue, so the two can differ by a
      // level.
      const float fx = x - x0, fy = y - y0;
      const uint8_t* m0 = segMask.Row(y0);
      const uint8_t* m1 = segMask.Row(y1);
      const float top = m0[x0] + (m0[x1] - m0[x0]) * fx;
      const float bottom = m1[x0] + (m1[x1] - m1[x0]) * fx;
      dst.Row(r0 + i)[c0 + j] = static_cast<uint8_t>(top + (bottom - top) * fy);
    }
  }
}

}  // namespace omvia::ref
