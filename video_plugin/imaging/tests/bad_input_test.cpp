// Every operation fed empty, tiny, very wide and mismatched pictures and
// out-of-range numbers: nothing crashes or touches memory outside the pictures
// (the sanitizer build of these tests checks the latter), and results that are
// defined stay as defined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "imaging/background.h"
#include "imaging/blend_rgba.h"
#include "imaging/blur.h"
#include "imaging/color_processor.h"
#include "imaging/convert.h"
#include "imaging/effects.h"
#include "imaging/mask_mapping.h"
#include "imaging/masked.h"
#include "imaging/masks.h"
#include "imaging/orient.h"
#include "imaging/pip.h"
#include "imaging/placement.h"
#include "imaging/resample.h"
#include "imaging/tone.h"
#include "reference.h"

namespace omvia {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Runs every operation on `im` (and pictures of other sizes where two meet).
void RunEverything(const Image& im, std::mt19937& rng) {
  // A working copy: the in-place operations need a writable picture, while im stays the unchanged
  // source. There are no expectations in this function; a case passes by running to the end.
  Image a = im, b, c, d;
  // A 3 x 2 mask differs in size from every picture the test below passes in.
  Gray mask, other = ref::RandomGray(3, 2, rng);
  if (!im.Empty()) Orient(im.data.data(), im.width, im.height, im.width * 4, 90, true, true, b);
  // Below, at, inside and above the 0..1 range, then the values that defeat ordinary comparisons.
  // Picture a carries over between rounds, so later values work on what earlier ones left.
  for (float v : {-1.0f, 0.0f, 0.5f, 7.0f, kNan, kInf, -kInf}) {
    RenderFitted(im, RectF{v, v, v, v}, 1, a);
    // The 3 x 3 target reaches past the edge of the smallest pictures, which exercises the
    // clipping in Resample. A NaN or infinite v makes it return before writing.
    Resample(im, v, 0, 5, 5, a, 0, 0, 3, 3);
    ApplyGain(a, v);
    Sharpen(a, v, b);
    Vignette(a, v);
    BlendMasked(im, other, v, a);
    BlendRgba(std::span<const uint8_t>(im.data), im.width, im.height, -3, -3, v, a);
    ChromaKeyMask(a, ChromaKey{true, 0, 255, 0, v, v, v}, mask);
    ColorAdjust adjust;
    adjust.brightness = adjust.contrast = adjust.saturation = adjust.exposure = v;
    adjust.gamma = adjust.temperature = adjust.tint = adjust.hue = adjust.filterStrength = v;
    adjust.filter = 9;
    ColorProcessor cp;
    cp.Build(adjust);
    cp.Apply(a);
    RectF state;
    AutoFrameStep(other, v, a.width, a.height, im.width, im.height, state);
    float gain = v;
    LowLightStep(a, gain);
    // An infinite v drives the geometry to the limits in ToInt, and NaN falls back to 0 and the
    // 16-pixel minimum width.
    DrawPip(im, RectF{v, v, v, v}, a);
    BeautifyScratch beautify;
    Beautify(a, v, beautify);
  }
  // Negative, zero and far larger than most of the pictures; at the int32 maximum, even r + 1
  // overflows in 32 bits.
  for (int32_t r : {-5, 0, 1, 2000, std::numeric_limits<int32_t>::max()}) {
    BoxBlurH(im, r, b);
    BoxBlurV(im, r, b);
    FastBlur(im, r, r, b, c, d);
  }
  SkinMask(im, mask);
  Composite(im, other, a);
  // The 4 spare bytes keep the buffer non-empty when the picture has no data.
  std::vector<uint8_t> bytes(im.data.size() + 4);
  ToRgba(im, bytes.data());
  ToBgr24(im, bytes);
  MeanLuma(im);
  RectF box;
  MaskBounds(other, 128, box);
  MapMaskToOutput(PlaceRect(im.width, im.height, RectF{}, 1, 64, 64), im.width, im.height, 64, 64, 32, 32, other, mask);
  std::mutex lock;
  BackgroundState state;
  const uint64_t version = 3;
  for (int32_t mode : {0, 1, 2, -7}) BackgroundFor(BackgroundSettings{mode, -9, 1, 2, 3}, im, lock, im, version, state);
}

TEST(BadInput, EveryOperationSurvivesOddPictures) {
  // A fixed seed gives the same pictures on each run, so a failure can be repeated.
  std::mt19937 rng(40);
  // Sizes of width 1 reach the path in StretchedRows that has no right neighbour to read, and
  // height 1 makes both source rows the same.
  for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {-4, 3}, {1, 1}, {2, 1}, {1, 2}, {16384, 2}, {3, 700}}) {
    Image im;
    if (w > 0 && h > 0) {
      im = ref::RandomImage(w, h, rng);
    } else {
      im.width = w;
      im.height = h;  // a picture whose size says empty
    }
    RunEverything(im, rng);
  }
}

TEST(BadInput, MismatchedDestinationsAreLeftAlone) {
  std::mt19937 rng(41);
  const Image src = ref::RandomImage(16, 16, rng);
  // One column narrower than src, so the sizes disagree by the smallest possible amount.
  Image dst = ref::RandomImage(15, 16, rng);
  const Image before = dst;
  const Gray mask = ref::RandomGray(8, 8, rng);
  BlendMasked(src, mask, 1, dst);
  Composite(src, mask, dst);
  EXPECT_EQ(dst.data, before.data);
  // A 2 x 2 RGBA picture needs 2 * 2 * 4 = 16 bytes; this buffer is one short, so the blend must
  // leave dst as it was.
  std::vector<uint8_t> short_rgba(15);
  BlendRgba(short_rgba, 2, 2, 0, 0, 1, dst);
  EXPECT_EQ(dst.data, before.data);
}

}  // namespace
}  // namespace omvia
