// BGR to YUY2 for the Linux camera's YUV consumers.
#include <gtest/gtest.h>

#include <vector>

#include "pixel_formats.h"

namespace omvia {
namespace {

TEST(PixelFormats, Yuy2OfKnownColours) {
  struct Case {
    const char* name;
    uint8_t b, g, r;
    uint8_t y, u, v;
  } cases[] = {
      {"black", 0, 0, 0, 16, 128, 128},   {"white", 255, 255, 255, 235, 128, 128},
      {"red", 0, 0, 255, 82, 90, 240},    {"green", 0, 255, 0, 144, 54, 34},
      {"blue", 255, 0, 0, 41, 240, 110},  {"grey", 128, 128, 128, 126, 128, 128},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bgr = {c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r, c.b, c.g, c.r};
    std::vector<uint8_t> yuy2(8, 0);
    BgrToYuy2(bgr.data(), 2, 2, yuy2.data());
    for (int pair = 0; pair < 2; ++pair) {
      EXPECT_EQ(yuy2[pair * 4 + 0], c.y) << c.name;
      EXPECT_EQ(yuy2[pair * 4 + 1], c.u) << c.name;
      EXPECT_EQ(yuy2[pair * 4 + 2], c.y) << c.name;
      EXPECT_EQ(yuy2[pair * 4 + 3], c.v) << c.name;
    }
  }
}

TEST(PixelFormats, EachPixelKeepsItsLumaAndPairsShareColour) {
  // One black and one white pixel: own lumas, the colour of their mean (grey).
  const std::vector<uint8_t> bgr = {0, 0, 0, 255, 255, 255};
  std::vector<uint8_t> yuy2(4, 0);
  BgrToYuy2(bgr.data(), 2, 1, yuy2.data());
  EXPECT_EQ(yuy2[0], 16);
  EXPECT_EQ(yuy2[2], 235);
  EXPECT_EQ(yuy2[1], 128);
  EXPECT_EQ(yuy2[3], 128);
}

}  // namespace
}  // namespace omvia
