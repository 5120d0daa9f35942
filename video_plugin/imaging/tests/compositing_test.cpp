// Masks, blends, the overlay, backgrounds and the frame effects against their
// plain references and worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "imaging/background.h"
#include "imaging/blend_rgba.h"
#include "imaging/blur.h"
#include "imaging/effects.h"
#include "imaging/mask_mapping.h"
#include "imaging/masked.h"
#include "imaging/masks.h"
#include "imaging/pip.h"
#include "imaging/placement.h"
#include "imaging/resample.h"
#include "imaging/tone.h"
#include "reference.h"

namespace omvia {
namespace {

Image Filled(int32_t w, int32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  Image im;
  im.Resize(w, h);
  for (size_t i = 0; i < im.data.size(); i += 4) {
    im.data[i] = b, im.data[i + 1] = g, im.data[i + 2] = r, im.data[i + 3] = a;
  }
  return im;
}

const uint8_t* At(const Image& im, int32_t x, int32_t y) { return im.Row(y) + size_t(x) * 4; }

// Output sizes against mask sizes: same size, half size, larger, one pixel.
// The last ones have enough rows (64 and more) to run on the row pool.
const std::vector<std::array<int32_t, 4>> kMaskCases = {
    {37, 23, 37, 23}, {37, 23, 18, 11}, {64, 36, 32, 18}, {9, 5, 20, 13}, {101, 9, 1, 1}, {1, 1, 3, 3},
    {45, 130, 22, 65}, {33, 97, 33, 97}, {20, 200, 7, 50}};

TEST(ForEachMasked, ValuesAreTheBilinearMaskValues) {
  std::mt19937 rng(20);
  for (auto [w, h, mw, mh] : kMaskCases) {
    const Gray mask = ref::RandomGray(mw, mh, rng);
    std::vector<int> seen(size_t(w) * h, -1);
    ForEachMasked(w, h, mask, [&](int32_t x, int32_t y, uint8_t m) { seen[size_t(y) * w + x] = m; });
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(seen[size_t(y) * w + x], ref::MaskValue(mask, w, h, x, y)) << x << "," << y;
      }
    }
  }
  int calls = 0;
  ForEachMasked(10, 10, Gray{}, [&](int32_t, int32_t, uint8_t) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(BlendMaskedAndComposite, MatchReference) {
  std::mt19937 rng(21);
  for (auto [w, h, mw, mh] : kMaskCases) {
    const Gray mask = ref::RandomGray(mw, mh, rng);
    const Image other = ref::RandomImage(w, h, rng);
    for (float amount : {0.3f, 0.85f, 1.0f, 4.0f}) {
      Image got = ref::RandomImage(w, h, rng), want = got;
      BlendMasked(other, mask, amount, got);
      ref::BlendMasked(other, mask, amount, want);
      ASSERT_EQ(got.data, want.data) << amount << " " << w << "x" << h;
    }
    Image got = ref::RandomImage(w, h, rng), want = got;
    Composite(other, mask, got);
    ref::Composite(other, mask, want);
    ASSERT_EQ(got.data, want.data) << w << "x" << h << " mask " << mw << "x" << mh;
  }
}

// The blurred background is blended row by row from the small blurred
// picture: the bytes of compositing over the full-size blurred frame, for
// every output and mask size (one pixel wide and tall included) and blur.
TEST(CompositeBackground, BlurMatchesCompositingOverTheReferenceBlur) {
  std::mt19937 rng(23);
  std::mutex lock;
  const Image none;
  const uint64_t version = 0;
  BackgroundState state;
  for (auto [w, h, mw, mh] : kMaskCases) {
    for (int32_t blur : {1, 8}) {
      const Gray mask = ref::RandomGray(mw, mh, rng);
      Image got = ref::RandomImage(w, h, rng);
      Image want = got;
      ref::Composite(ref::FastBlur(want, 4, blur), mask, want);
      CompositeBackground(BackgroundSettings{kBackgroundBlur, blur}, mask, got, lock, none, version, state);
      ASSERT_EQ(got.data, want.data) << w << "x" << h << " mask " << mw << "x" << mh << " blur " << blur;
    }
  }
}

// Long runs of weight 0 (mask 255 for compositing, 0 for blending) next to
// partial weights: pixels under weight 0 stay exactly as they were.
TEST(BlendMaskedAndComposite, RunsOfZeroWeightMatchReference) {
  std::mt19937 rng(27);
  for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{70, 66}, {33, 97}, {8, 64}}) {
    Gray mask = ref::RandomGray(w, h, rng);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        uint8_t& m = mask.Row(y)[x];
        if (y % 5 == 0 || x < w / 3) m = 255;
        else if (y % 5 == 1 || x > 2 * w / 3) m = 0;
      }
    }
    const Image other = ref::RandomImage(w, h, rng);
    Image got = ref::RandomImage(w, h, rng), want = got;
    Composite(other, mask, got);
    ref::Composite(other, mask, want);
    ASSERT_EQ(got.data, want.data) << w << "x" << h;
    BlendMasked(other, mask, 0.7f, got);
    ref::BlendMasked(other, mask, 0.7f, want);
    ASSERT_EQ(got.data, want.data) << w << "x" << h;
  }
}

TEST(BlendMaskedAndComposite, IgnoreEmptyMasksMismatchedSizesAndNoAmount) {
  std::mt19937 rng(22);
  const Image src = ref::RandomImage(8, 8, rng), bigger = ref::RandomImage(9, 8, rng);
  const Gray mask = ref::RandomGray(4, 4, rng);
  Image dst = ref::RandomImage(8, 8, rng);
  const Image before = dst;
  BlendMasked(src, Gray{}, 1, dst);
  BlendMasked(src, mask, 0, dst);
  BlendMasked(src, mask, NAN, dst);
  BlendMasked(bigger, mask, 1, dst);
  Composite(src, Gray{}, dst);
  Composite(bigger, mask, dst);
  EXPECT_EQ(dst.data, before.data);
}

TEST(BlendRgba, PlacementsClipAndMatchReference) {
  std::mt19937 rng(23);
  const int32_t w = 37, h = 21;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (auto& b : rgba) b = uint8_t(rng());
  struct Case { int32_t x, y; float opacity; };
  for (const Case c : {Case{0, 0, 1}, Case{-50, 3, 1}, Case{5, -7, 0.6f}, Case{60, 30, 1}, Case{-36, -20, 1},
                       Case{3, 4, 0.001f}, Case{2, 2, 7.0f}}) {
    Image got = ref::RandomImage(70, 40, rng), want = got;
    BlendRgba(rgba, w, h, c.x, c.y, c.opacity, got);
    ref::BlendRgba(rgba, w, h, c.x, c.y, c.opacity, want);
    ASSERT_EQ(got.data, want.data) << c.x << "," << c.y << " " << c.opacity;
  }
  // A tall overlay, drawn on the row pool.
  std::vector<uint8_t> tall(size_t(9) * 150 * 4);
  for (auto& b : tall) b = uint8_t(rng());
  Image got = ref::RandomImage(20, 140, rng), want = got;
  BlendRgba(tall, 9, 150, 4, -5, 0.7f, got);
  ref::BlendRgba(tall, 9, 150, 4, -5, 0.7f, want);
  EXPECT_EQ(got.data, want.data);
}

// Opaque and clear stretches of the overlay are exact copies and no-ops.
TEST(BlendRgba, OpaqueAndClearRunsMatchReference) {
  std::mt19937 rng(28);
  const int32_t w = 45, h = 12;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (auto& b : rgba) b = uint8_t(rng());
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (y % 3 != 2) rgba[(size_t(y) * w + x) * 4 + 3] = y % 3 == 0 ? 255 : 0;
    }
  }
  Image got = ref::RandomImage(60, 20, rng), want = got;
  BlendRgba(rgba, w, h, 3, 2, 1, got);
  ref::BlendRgba(rgba, w, h, 3, 2, 1, want);
  EXPECT_EQ(got.data, want.data);
}

TEST(BlendRgba, OverlayAtMinus50DrawsFromColumn50AndBadInputChangesNothing) {
  // A 100 x 1 overlay, opaque red, at x = -50 over a black 80 x 1 picture.
  std::vector<uint8_t> rgba(100 * 4);
  for (int i = 0; i < 100; ++i) rgba[i * 4] = 255, rgba[i * 4 + 3] = 255;
  rgba[49 * 4 + 1] = 200;  // column 49 stays off the picture
  rgba[50 * 4 + 1] = 100;  // column 50 lands on x = 0
  Image dst = Filled(80, 1, 0, 0, 0, 10);
  BlendRgba(rgba, 100, 1, -50, 0, 1, dst);
  // Opaque at full opacity: weight (255 x 256) >> 8 = 255, the overlay replaces.
  EXPECT_EQ(At(dst, 0, 0)[1], 100);
  for (int x = 0; x < 50; ++x) EXPECT_EQ(At(dst, x, 0)[2], 255) << x;
  for (int x = 50; x < 80; ++x) EXPECT_EQ(At(dst, x, 0)[2], 0) << x;
  EXPECT_EQ(At(dst, 0, 0)[3], 10);  // destination alpha kept

  Image same = Filled(20, 20, 1, 2, 3);
  const Image before = same;
  BlendRgba(rgba, 100, 1, 0, 0, 0, same);             // opacity 0
  BlendRgba(rgba, 100, 2, 0, 0, 1, same);             // fewer bytes than w x h x 4
  BlendRgba(rgba, -1, 1, 0, 0, 1, same);              // negative size
  BlendRgba(rgba, 100, 1, 0, INT32_MIN, 1, same);     // far away
  BlendRgba(rgba, 100, 1, INT32_MAX, 0, 1, same);
  BlendRgba(rgba, 100, 1, 0, 0, NAN, same);
  EXPECT_EQ(same.data, before.data);
}

TEST(ChromaKeyMask, MatchesReferenceForEveryKeyKind) {
  std::mt19937 rng(24);
  for (const ChromaKey key : {ChromaKey{true, 0, 255, 0, 0.18f, 0.08f, 0.5f}, ChromaKey{true, 200, 50, 210, 0.1f, 0.2f, 1.0f},
                              ChromaKey{true, 255, 0, 0, 0.3f, 0.0f, 0.5f}, ChromaKey{true, 20, 30, 200, 0.05f, 0.4f, 0.0f}}) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {37, 23}, {101, 9}, {41, 80}}) {
      Image got = ref::RandomImage(w, h, rng), want = got;
      Gray mask;
      ChromaKeyMask(got, key, mask);
      const Gray wantMask = ref::ChromaKeyMask(want, key);
      ASSERT_EQ(mask.width, w);
      ASSERT_EQ(mask.data, wantMask.data);
      ASSERT_EQ(got.data, want.data);
    }
  }
}

TEST(ChromaKeyMask, ScreensWithWholeRunsInsideAndOutsideTheKeyMatchReference) {
  // Rows of near-key colour, rows of far colours and rows mixing both, so
  // that whole vectors fall inside the key, outside its ramp, or across it.
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> jitter(-6, 6);
  Image screen = ref::RandomImage(67, 90, rng);
  for (int32_t y = 0; y < 90; ++y) {
    for (int32_t x = 0; x < 67; ++x) {
      uint8_t* p = screen.Row(y) + x * 4;
      const bool key = y < 30 || (y >= 60 && x % 11 < 6);
      const bool grey = y >= 30 && y < 45;
      if (key) p[0] = uint8_t(20 + jitter(rng)), p[1] = uint8_t(230 + jitter(rng)), p[2] = uint8_t(25 + jitter(rng));
      if (grey) p[0] = p[1] = p[2] = uint8_t(128 + jitter(rng));
    }
  }
  for (const ChromaKey key : {ChromaKey{true, 20, 230, 25, 0.18f, 0.08f, 0.5f}, ChromaKey{true, 20, 230, 25, 0.02f, 0.01f, 2.0f},
                              ChromaKey{true, 20, 230, 25, 0.0f, 0.3f, 0.5f}, ChromaKey{true, 20, 230, 25, 20.0f, 30.0f, 0.5f}}) {
    Image got = screen, want = screen;
    Gray mask;
    ChromaKeyMask(got, key, mask);
    ASSERT_EQ(mask.data, ref::ChromaKeyMask(want, key).data) << key.threshold;
    ASSERT_EQ(got.data, want.data) << key.threshold;
  }
}

TEST(ChromaKeyMask, WorkedCasesAndSpillChannel) {
  ChromaKey green{true, 0, 255, 0, 0.18f, 0.08f, 0.5f};
  Image im;
  im.Resize(3, 1);
  im.data = {0, 255, 0, 255, /*grey*/ 128, 128, 128, 255, /*greenish skin*/ 90, 160, 150, 255};
  Gray mask;
  ChromaKeyMask(im, green, mask);
  EXPECT_EQ(mask.data[0], 0);
  EXPECT_EQ(mask.data[1], 255);
  EXPECT_LT(im.data[9], 160);  // green pulled toward max(red, blue)
  EXPECT_GE(im.data[9], 150);
  EXPECT_EQ(im.data[4], 128);  // grey has no spill

  // Key (200, 50, 210): blue spill. A bluish pixel loses blue, not green.
  ChromaKey magenta{true, 200, 50, 210, 0.01f, 0.01f, 1.0f};
  Image px = Filled(1, 1, 250, 40, 30);
  ChromaKeyMask(px, magenta, mask);
  EXPECT_LT(px.data[0], 250);
  EXPECT_EQ(px.data[1], 40);
  // Key (255, 0, 0): no spill channel at all.
  ChromaKey red{true, 255, 0, 0, 0.01f, 0.01f, 1.0f};
  Image any = Filled(1, 1, 10, 250, 30);
  ChromaKeyMask(any, red, mask);
  EXPECT_EQ(any.data, Filled(1, 1, 10, 250, 30).data);

  ChromaKey broken{true, 0, 255, 0, NAN, INFINITY, INFINITY};
  ChromaKeyMask(any, broken, mask);  // defined results, no crash
  EXPECT_EQ(mask.width, 1);
}

TEST(SkinMask, MatchesReferenceAndIsQuarterSize) {
  std::mt19937 rng(25);
  for (auto [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {3, 9}, {37, 23}, {64, 36}, {45, 290}}) {
    Image src = ref::RandomImage(w, h, rng);
    // Half the pixels in skin colours so the mask is not all zero.
    for (size_t i = 0; i < src.data.size(); i += 8) src.data[i] = 120, src.data[i + 1] = 150, src.data[i + 2] = 210;
    Gray mask;
    SkinMask(src, mask);
    EXPECT_EQ(mask.width, std::max(1, w / 4));
    EXPECT_EQ(mask.height, std::max(1, h / 4));
    ASSERT_EQ(mask.data, ref::SkinMask(src).data);
  }
  Gray mask;
  SkinMask(Filled(8, 8, 120, 150, 210), mask);
  EXPECT_GT(mask.data[0], 200);
  SkinMask(Filled(8, 8, 0, 255, 0), mask);
  EXPECT_EQ(mask.data[0], 0);
}

TEST(MapMaskToOutput, FollowsThePlacementAndClearsBars) {
  Gray seg;
  seg.Resize(32, 64);
  std::fill(seg.data.begin(), seg.data.end(), 200);
  // Portrait frame fitted into a landscape output: bars left and right.
  const Placement p = PlaceRect(320, 640, RectF{}, kFitFit, 640, 360);
  Gray dst;
  dst.Resize(320, 180);
  std::fill(dst.data.begin(), dst.data.end(), 7);  // stale bytes must not survive in the bars
  MapMaskToOutput(p, 320, 640, 640, 360, 320, 180, seg, dst);
  ASSERT_EQ(dst.width, 320);
  ASSERT_EQ(dst.height, 180);
  const int32_t c0 = int32_t(0.5f * p.dx), cols = int32_t(std::ceil(0.5f * p.dw));
  for (int32_t y = 0; y < 180; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(dst.data[size_t(y) * 320 + x], (x >= c0 && x < c0 + cols) ? 200 : 0) << x << "," << y;
    }
  }
  // A wide frame in the same output: bars above and below.
  const Placement wide = PlaceRect(640, 200, RectF{}, kFitFit, 640, 360);
  std::fill(dst.data.begin(), dst.data.end(), 7);
  MapMaskToOutput(wide, 640, 200, 640, 360, 320, 180, seg, dst);
  const int32_t r0 = int32_t(0.5f * wide.dy), rows = int32_t(std::ceil(0.5f * wide.dh));
  ASSERT_GT(r0, 0);
  for (int32_t y = 0; y < 180; ++y) {
    for (int32_t x = 0; x < 320; ++x) {
      ASSERT_EQ(dst.data[size_t(y) * 320 + x], (y >= r0 && y < r0 + rows) ? 200 : 0) << x << "," << y;
    }
  }
  // A left-right ramp seen through the identity placement keeps its order and ends.
  Gray ramp;
  ramp.Resize(256, 1);
  for (int i = 0; i < 256; ++i) ramp.data[i] = uint8_t(i);
  const Placement whole = PlaceRect(256, 10, RectF{}, kFitStretch, 512, 20);
  MapMaskToOutput(whole, 256, 10, 512, 20, 256, 10, ramp, dst);
  for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(dst.data[x], x);
  MapMaskToOutput(whole, 256, 10, 512, 20, 256, 10, Gray{}, dst);
  EXPECT_EQ(std::count(dst.data.begin(), dst.data.end(), 0), 2560);
}

// Frame, crop, fit and output geometry against mask sizes, with enough rows
// to run on the row pool; the fast mapping gives the plain reference's bytes.
TEST(MapMaskToOutput, MatchesTheReference) {
  struct Geometry {
    int32_t ow, oh;
    RectF crop;
    int32_t fit, W, H, maskW, maskH;
  };
  const Geometry cases[] = {
      {1280, 720, RectF{}, kFitFill, 1920, 1080, 256, 144},
      {720, 1280, RectF{}, kFitFit, 1920, 1080, 256, 256},
      {720, 1280, RectF{}, kFitFill, 1280, 720, 256, 256},
      {1280, 720, RectF{0.2f, 0.1f, 0.5f, 0.6f}, kFitFill, 1280, 720, 256, 144},
      {640, 480, RectF{0.3f, 0.25f, 0.4f, 0.5f}, kFitStretch, 333, 211, 17, 9},
      {100, 100, RectF{}, kFitFit, 3840, 2160, 1, 1},
      {3840, 2160, RectF{}, kFitStretch, 200, 140, 256, 144},
      // Near 1:1 (257 columns from 256: blocks of eight and one column
      // left), slightly down (some eight columns span nine source columns)
      // and a one-column output.
      {1280, 720, RectF{}, kFitStretch, 514, 290, 256, 144},
      {1280, 720, RectF{}, kFitStretch, 512, 288, 280, 158},
      {1280, 720, RectF{}, kFitStretch, 2, 300, 256, 144},
  };
  std::mt19937 rng(11);
  for (const Geometry& g : cases) {
    const Gray seg = ref::RandomGray(g.maskW, g.maskH, rng);
    const Placement p = PlaceRect(g.ow, g.oh, g.crop, g.fit, g.W, g.H);
    const int32_t mw = std::max(1, g.W / 2), mh = std::max(1, g.H / 2);
    Gray fast, plain;
    MapMaskToOutput(p, g.ow, g.oh, g.W, g.H, mw, mh, seg, fast);
    ref::MapMaskToOutput(p, g.ow, g.oh, g.W, g.H, mw, mh, seg, plain);
    ASSERT_EQ(fast.width, plain.width);
    ASSERT_EQ(fast.height, plain.height);
    EXPECT_TRUE(fast.data == plain.data) << g.ow << "x" << g.oh << " into " << g.W << "x" << g.H;
  }
}

TEST(MaskBounds, Cases) {
  Gray mask;
  mask.Resize(10, 5);
  RectF box;
  EXPECT_FALSE(MaskBounds(mask, 128, box));
  EXPECT_FALSE(MaskBounds(Gray{}, 128, box));
  mask.data[2 * 10 + 3] = 127;
  EXPECT_FALSE(MaskBounds(mask, 128, box));
  mask.data[2 * 10 + 3] = 128;
  mask.data[4 * 10 + 7] = 255;
  ASSERT_TRUE(MaskBounds(mask, 128, box));
  EXPECT_FLOAT_EQ(box.x, 0.3f);
  EXPECT_FLOAT_EQ(box.y, 0.4f);
  EXPECT_FLOAT_EQ(box.w, 0.5f);
  EXPECT_FLOAT_EQ(box.h, 0.6f);
}

TEST(BackgroundFor, ModesAndCache) {
  std::mt19937 rng(26);
  std::mutex lock;
  const Image output = ref::RandomImage(40, 30, rng);
  Image picture;
  uint64_t version = 0;
  BackgroundState state;
  BackgroundSettings s;
  s.mode = kBackgroundNone;
  s.r = 1, s.g = 2, s.b = 3;
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, Filled(40, 30, 3, 2, 1).data);
  s.mode = kBackgroundImage;  // no picture yet: colour
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, Filled(40, 30, 3, 2, 1).data);
  EXPECT_EQ(state.cacheVersion, 0u);
  s.mode = 5;
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, Filled(40, 30, 3, 2, 1).data);
  s.g = 9;  // a new colour is painted over the old one
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, Filled(40, 30, 3, 9, 1).data);
  s.g = 2;

  picture = ref::RandomImage(30, 60, rng);
  version = 4;
  s.mode = kBackgroundImage;
  Image fitted;
  fitted.Resize(40, 30);
  RenderFitted(picture, RectF{}, kFitFill, fitted);
  const Image& first = BackgroundFor(s, output, lock, picture, version, state);
  EXPECT_EQ(first.data, fitted.data);
  EXPECT_EQ(state.cacheVersion, 4u);
  state.cache.data[0] ^= 0xFF;  // a re-render would undo this
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data[0], fitted.data[0] ^ 0xFF);
  version = 5;
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, fitted.data);
  s.mode = kBackgroundNone;  // back to the colour after the picture
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, Filled(40, 30, 3, 2, 1).data);
  s.mode = kBackgroundImage;
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, fitted.data);
  const Image smaller = ref::RandomImage(20, 10, rng);
  EXPECT_EQ(BackgroundFor(s, smaller, lock, picture, version, state).width, 20);

  s.mode = kBackgroundBlur;
  s.blur = -3;
  Image a, b, blurred;
  FastBlur(output, 4, 1, a, b, blurred);
  EXPECT_EQ(BackgroundFor(s, output, lock, picture, version, state).data, blurred.data);
}

TEST(Beautify, BlendsAtMost85PercentOfTheBlurIntoSkin) {
  std::mt19937 rng(27);
  Image out = ref::RandomImage(64, 48, rng);
  for (size_t i = 0; i < out.data.size(); i += 12) out.data[i] = 120, out.data[i + 1] = 150, out.data[i + 2] = 210;
  Image want = out;
  BeautifyScratch scratch;
  Beautify(out, 1, scratch);
  ref::BlendMasked(ref::FastBlur(want, 2, 3), ref::SkinMask(want), 0.85f, want);
  EXPECT_EQ(out.data, want.data);
  const Image before = out;
  Beautify(out, 0, scratch);
  EXPECT_EQ(out.data, before.data);
}

TEST(AutoFrameStep, MovesSixPercentTowardTheFramedPerson) {
  // Person box: columns 40..59 of 100 (width 0.2), rows 20..79 of 100.
  Gray seg;
  seg.Resize(100, 100);
  for (int y = 20; y < 80; ++y) {
    for (int x = 40; x < 60; ++x) seg.data[size_t(y) * 100 + x] = 255;
  }
  RectF state;
  // Square output over a square frame: m = 1. tw = max(0.35, 1.7 x 0.2) = 0.35,
  // th = max(0.35, 1.35 x 0.6) = 0.81, tw / th < 1 so tw = 0.81.
  const RectF crop = AutoFrameStep(seg, 0.35f, 720, 720, 1000, 1000, state);
  const float cw = 0.81f, ch = 0.81f;
  const float x = 0.5f - cw / 2, y = std::max(0.0f, 0.2f - 0.12f * ch);
  EXPECT_NEAR(crop.x, x * 0.06f, 1e-5);
  EXPECT_NEAR(crop.y, y * 0.06f, 1e-5);
  EXPECT_NEAR(crop.w, 1 + (cw - 1) * 0.06f, 1e-5);
  EXPECT_NEAR(crop.h, 1 + (ch - 1) * 0.06f, 1e-5);
  EXPECT_EQ(state.x, crop.x);
  // No person: the state stays where it is.
  const RectF kept = state;
  const RectF again = AutoFrameStep(Gray{}, 0.35f, 720, 720, 1000, 1000, state);
  EXPECT_EQ(again.x, kept.x);
  EXPECT_EQ(again.w, kept.w);
}

TEST(LowLightStep, MovesTowardTheTargetGain) {
  Image dark = Filled(64, 64, 2, 2, 2);  // luma below 0.02: target 1
  float state = 1.5f;
  LowLightStep(dark, state);
  EXPECT_FLOAT_EQ(state, 1.5f + (1 - 1.5f) * 0.05f);

  Image dim = Filled(64, 64, 60, 60, 60);
  Image want = dim;
  state = 1;
  LowLightStep(dim, state);
  const float target = std::clamp(float(0.42 / (60.0 / 255)), 1.0f, 2.6f);
  EXPECT_FLOAT_EQ(state, 1 + (target - 1) * 0.05f);
  ref::ApplyGain(want, state);
  EXPECT_EQ(dim.data, want.data);
}

TEST(Pip, WorkedGeometryAndDrawing) {
  const PipLayout l = PlacePip(1280, 720, RectF{0.7f, 0.68f, 0.27f, 0.27f}, 1080, 1920);
  EXPECT_EQ(l.pw, 345);
  EXPECT_EQ(l.ph, 613);
  EXPECT_EQ(l.px, 896);
  EXPECT_EQ(l.py, 107);
  EXPECT_EQ(l.border, 2);

  std::mt19937 rng(28);
  const Image pip = ref::RandomImage(27, 48, rng);
  Image out = Filled(320, 180, 0, 0, 0);
  DrawPip(pip, RectF{0.1f, 0.2f, 0.25f, 0.25f}, out);
  const PipLayout g = PlacePip(320, 180, RectF{0.1f, 0.2f, 0.25f, 0.25f}, 27, 48);
  Image want = Filled(320, 180, 0, 0, 0);
  for (int32_t y = g.py - g.border; y < g.py + g.ph + g.border; ++y) {
    for (int32_t x = g.px - g.border; x < g.px + g.pw + g.border; ++x) std::memset(want.Row(y) + x * 4, 255, 4);
  }
  ref::Resample(pip, 0, 0, 27, 48, want, g.px, g.py, g.pw, g.ph);
  EXPECT_EQ(out.data, want.data);

  // Past the right edge: the whole picture is fitted into the visible part.
  Image edge = Filled(320, 180, 0, 0, 0);
  DrawPip(pip, RectF{0.9f, 0.0f, 0.25f, 0.25f}, edge);
  const PipLayout e = PlacePip(320, 180, RectF{0.9f, 0.0f, 0.25f, 0.25f}, 27, 48);
  Image wantEdge = Filled(320, 180, 0, 0, 0);
  for (int32_t y = 0; y < std::min(180, e.py + e.ph + e.border); ++y) {
    for (int32_t x = e.px - e.border; x < 320; ++x) std::memset(wantEdge.Row(y) + x * 4, 255, 4);
  }
  ref::Resample(pip, 0, 0, 27, 48, wantEdge, e.px, 0, 320 - e.px, e.ph);
  EXPECT_EQ(edge.data, wantEdge.data);

  Image tiny = Filled(4, 4, 0, 0, 0);
  DrawPip(pip, RectF{NAN, 5, -1, 1}, tiny);  // defined, stays inside
  DrawPip(Image{}, RectF{}, tiny);
}

}  // namespace
}  // namespace omvia
