#include "segmentation/segment_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace omvia {
namespace {

std::vector<uint8_t> MaskOf(std::vector<float> values) {
  MaskSmoother smoother;
  Gray mask;
  smoother.Apply(values.data(), static_cast<int32_t>(values.size()), 1, mask);
  EXPECT_EQ(mask.width, static_cast<int32_t>(values.size()));
  EXPECT_EQ(mask.height, 1);
  return mask.data;
}

TEST(MaskSmoother, MapsOutputsToContrastedBytes) {
  // c = clamp((v - 0.5) * 1.6 + 0.5, 0, 1), byte = int(c * 255).
  EXPECT_EQ(MaskOf({0.0f, 1.0f, 0.5f, 0.75f, 0.25f, 0.2f, 0.15f}),
            (std::vector<uint8_t>{0, 255, 127, 229, 25, 5, 0}));
  // Any value outside [0, 1] makes the whole output logits:
  // sigmoid(2) = 0.881 -> 255, sigmoid(-1) = 0.269 -> 33, sigmoid(0.5) = 0.622 -> 177, sigmoid(0) -> 127.
  EXPECT_EQ(MaskOf({2.0f, -1.0f, 0.5f, 0.0f, -8.0f}), (std::vector<uint8_t>{255, 33, 177, 127, 0}));
  EXPECT_EQ(MaskOf({1.0001f, 1.0f}), (std::vector<uint8_t>{221, 221}));
  // A broken output never makes a bad byte.
  EXPECT_EQ(MaskOf({std::nanf(""), 0.5f}), (std::vector<uint8_t>{0, 127}));
}

TEST(MaskSmoother, EveryByteFollowsTheContrastFormulaOnLongOutputs) {
  // Outputs long enough for the sixteen-wide path and a remainder, with NaN,
  // both ends and values that land exactly on byte boundaries; the second
  // frame goes through the blend with the first.
  std::vector<float> first(1000), second(1000);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (size_t k = 0; k < first.size(); ++k) {
    // Every seventh value of the first frame near where a byte changes.
    first[k] = k % 7 == 0 ? (float(k % 256) / 255.0f - 0.5f) / 1.6f + 0.5f : unit(rng);
    second[k] = unit(rng);
  }
  first[3] = second[20] = std::nanf("");
  first[17] = 0.0f, first[18] = 1.0f, second[33] = 0.0f, second[34] = 1.0f;
  auto expected = [](float s) {
    float c = (s - 0.5f) * 1.6f + 0.5f;
    c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(c * 255.0f));
  };
  MaskSmoother smoother;
  Gray mask;
  smoother.Apply(first.data(), 1000, 1, mask);
  int wrong = 0;
  for (size_t k = 0; k < first.size(); ++k) wrong += mask.data[k] != expected(first[k]);
  EXPECT_EQ(wrong, 0);
  smoother.Apply(second.data(), 1000, 1, mask);
  wrong = 0;
  for (size_t k = 0; k < second.size(); ++k) wrong += mask.data[k] != expected(0.6f * second[k] + 0.4f * first[k]);
  EXPECT_EQ(wrong, 0);
}

TEST(MaskSmoother, BlendsWithThePreviousMaskOfTheSameSizeOnly) {
  MaskSmoother smoother;
  Gray mask;
  const float ones[4] = {1, 1, 1, 1};
  const float zeros[4] = {0, 0, 0, 0};
  smoother.Apply(ones, 2, 2, mask);
  smoother.Apply(zeros, 2, 2, mask);  // s = 0.4 -> c = 0.34 -> 86
  EXPECT_EQ(mask.data, std::vector<uint8_t>(4, 86));
  smoother.Apply(zeros, 2, 2, mask);  // s = 0.16 -> c = 0 -> 0
  EXPECT_EQ(mask.data, std::vector<uint8_t>(4, 0));

  smoother.Apply(ones, 4, 1, mask);  // same count: s = 0.6 + 0.4 * 0.16 -> c = 0.7624 -> 194
  EXPECT_EQ(mask.data, std::vector<uint8_t>(4, 194));
  smoother.Apply(zeros, 3, 1, mask);  // a new size starts afresh
  EXPECT_EQ(mask.width, 3);
  EXPECT_EQ(mask.data, std::vector<uint8_t>(3, 0));
}

TEST(SampleFrameRgb, PicksNearestPixelsAndOrdersRedGreenBlue) {
  // A 5 x 3 frame whose pixel (x, y) has blue = x, green = y, red = 10 * y + x.
  Image frame;
  frame.Resize(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* p = frame.Row(y) + x * 4;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(10 * y + x), p[3] = 255;
    }
  const int32_t width = 4, height = 4;
  std::vector<float> rgb(width * height * 3);
  SampleFrameRgb(frame, width, height, rgb.data());
  for (int i = 0; i < height; ++i)
    for (int j = 0; j < width; ++j) {
      const int y = std::min(2, 3 * i / height), x = std::min(4, 5 * j / width);
      const float* px = &rgb[(i * width + j) * 3];
      EXPECT_FLOAT_EQ(px[0], (10 * y + x) / 255.0f) << i << "," << j;
      EXPECT_FLOAT_EQ(px[1], y / 255.0f);
      EXPECT_FLOAT_EQ(px[2], x / 255.0f);
    }
  // Upsampling a 1 x 1 frame repeats its only pixel.
  frame.Resize(1, 1);
  frame.data = {30, 20, 10, 255};
  SampleFrameRgb(frame, width, height, rgb.data());
  for (int k = 0; k < width * height; ++k) {
    EXPECT_FLOAT_EQ(rgb[k * 3], 10 / 255.0f);
    EXPECT_FLOAT_EQ(rgb[k * 3 + 2], 30 / 255.0f);
  }
}

TEST(SampleFrameRgb, GivesExactlyEachNearestByteOverTwoFiftyFiveAtAnySize) {
  // Frames larger and smaller than the model, in both directions; rows on a
  // thread pool and on the caller alone.
  struct Case {
    int32_t frameWidth, frameHeight, width, height;
  };
  std::mt19937 rng(5);
  pthreadpool_t pool = pthreadpool_create(2);
  for (const Case& c : {Case{1280, 720, 256, 144}, Case{333, 217, 37, 5}, Case{7, 3, 16, 16}, Case{640, 360, 256, 256},
                        Case{9, 9, 8, 1}}) {
    SCOPED_TRACE(std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight) + " -> " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    Image frame;
    frame.Resize(c.frameWidth, c.frameHeight);
    for (auto& byte : frame.data) byte = static_cast<uint8_t>(rng());
    for (pthreadpool_t on : {pthreadpool_t{nullptr}, pool}) {
      std::vector<float> rgb(size_t(c.width) * c.height * 3, -1.0f);
      SampleFrameRgb(frame, c.width, c.height, rgb.data(), on);
      int wrong = 0;
      for (int i = 0; i < c.height; ++i)
        for (int j = 0; j < c.width; ++j) {
          const int y = std::min<int>(c.frameHeight - 1, int64_t(c.frameHeight) * i / c.height);
          const int x = std::min<int>(c.frameWidth - 1, int64_t(c.frameWidth) * j / c.width);
          const uint8_t* px = frame.Row(y) + x * 4;
          const float* got = &rgb[(size_t(i) * c.width + j) * 3];
          for (int k = 0; k < 3; ++k) wrong += got[k] != static_cast<float>(px[2 - k]) / 255.0f;
        }
      EXPECT_EQ(wrong, 0) << (on ? "on the pool" : "on the caller");
    }
  }
  pthreadpool_destroy(pool);
}

}  // namespace
}  // namespace omvia
