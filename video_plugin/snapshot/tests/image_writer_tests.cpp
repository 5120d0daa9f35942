/*
 * Checks the image writer by saving generated pictures to a temporary folder and reading the files
 * back. PNG files are decoded with libpng and must match the source byte for byte, while JPEG
 * files are decoded with TurboJPEG and must stay within an error limit. The failure cases compare
 * the message text and the bytes of a file that existed before. Both decoders return blue, green,
 * red, alpha pixels, the layout the source pictures use, so buffers can be compared index by
 * index.
 */
#include "snapshot/image_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace omvia {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A smooth gradient with a distinct value in every channel; odd size on purpose.
Image Gradient(int32_t w, int32_t h) {
  Image image;
  image.Resize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      // Both sides must be at least 2, or these divisions are by zero. At 37 x 21 blue runs from 0
      // to 255 across a row, and red falls from 200 to 104 in the last corner (200 - 56 * 100 /
      // 58).
      row[4 * x + 0] = static_cast<uint8_t>(x * 255 / (w - 1));
      row[4 * x + 1] = static_cast<uint8_t>(y * 255 / (h - 1));
      row[4 * x + 2] = static_cast<uint8_t>(200 - (x + y) * 100 / (w + h));
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

Image DecodePng(const std::vector<uint8_t>& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
  // Set after the header is read, because that call fills in the file's own format; libpng then
  // converts to this one while decoding.
  png.format = PNG_FORMAT_BGRA;
  Image image;
  image.Resize(static_cast<int32_t>(png.width), static_cast<int32_t>(png.height));
  // A row stride of 0 means tightly packed rows.
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr));
  return image;
}

Image DecodeJpeg(const std::vector<uint8_t>& bytes) {
  tjhandle decoder = tjInitDecompress();
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &subsampling, &colorspace), 0);
  Image image;
  image.Resize(w, h);
  EXPECT_EQ(tjDecompress2(decoder, bytes.data(), bytes.size(), image.data.data(), w, 0, h, TJPF_BGRA, 0), 0);
  tjDestroy(decoder);
  return image;
}

bool IsJpeg(const std::vector<uint8_t>& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool IsPng(const std::vector<uint8_t>& b) { return b.size() > 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G'; }

class ImageWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("omvia-snapshot-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(ImageFormatForPath, ChoosesByEndingIgnoringCase) {
  struct Case {
    const char* path;
    ImageFormat format;
  } cases[] = {
      {"a.jpg", ImageFormat::Jpeg},  {"shot.JPG", ImageFormat::Jpeg}, {"x/y.JpEg", ImageFormat::Jpeg},
      {".jpg", ImageFormat::Png},    {"a.jpe", ImageFormat::Png},     {"a.png", ImageFormat::Png},
      {"noextension", ImageFormat::Png}, {"a.jpg.txt", ImageFormat::Png}, {"", ImageFormat::Png},
  };
  for (const auto& c : cases) EXPECT_EQ(ImageFormatForPath(c.path), c.format) << c.path;
}

TEST_F(ImageWriterTest, PngRoundTripsExactlyAndIsOpaque) {
  const Image image = Gradient(37, 21);
  std::string message;
  // A name without an ending and the unsupported ".jpe" must both produce real PNG data.
  for (const char* name : {"a.png", "b", "c.jpe"}) {
    ASSERT_TRUE(SaveImage(image, (dir_ / name).string(), message)) << message;
    const auto bytes = ReadFile(dir_ / name);
    ASSERT_TRUE(IsPng(bytes)) << name;
    const Image decoded = DecodePng(bytes);
    EXPECT_EQ(decoded.width, 37);
    EXPECT_EQ(decoded.height, 21);
    EXPECT_EQ(decoded.data, image.data) << name;
  }
}

TEST_F(ImageWriterTest, JpegIsCloseToTheSourceAtHighQuality) {
  const Image image = Gradient(101, 67);
  std::string message;
  ASSERT_TRUE(SaveImage(image, (dir_ / "photo.JPG").string(), message)) << message;
  const auto bytes = ReadFile(dir_ / "photo.JPG");
  ASSERT_TRUE(IsJpeg(bytes));
  const Image decoded = DecodeJpeg(bytes);
  ASSERT_EQ(decoded.width, 101);
  ASSERT_EQ(decoded.height, 67);
  long total = 0;
  int worst = 0;
  for (size_t i = 0; i < image.data.size(); ++i) {
    // JPEG stores no alpha, so every fourth byte is left out; the average below therefore divides
    // by 3 channels per pixel.
    if (i % 4 == 3) continue;
    const int d = std::abs(int(decoded.data[i]) - int(image.data[i]));
    total += d;
    worst = std::max(worst, d);
  }
  EXPECT_LT(double(total) / (101.0 * 67 * 3), 2.0);
  EXPECT_LE(worst, 16);
}

TEST_F(ImageWriterTest, FailuresGiveTheStepMessageAndKeepExistingFiles) {
  const Image image = Gradient(8, 8);
  std::string message;
  // The parent folder does not exist, so opening fails with ENOENT, which maps to 0x80070003.
  EXPECT_FALSE(SaveImage(image, (dir_ / "missing" / "a.png").string(), message));
  EXPECT_EQ(message, "SaveImage failed (0x80070003)");

  EXPECT_FALSE(SaveImage(image, dir_.string(), message));  // a folder, not a file
  EXPECT_EQ(message.rfind("SaveImage failed (0x", 0), 0u) << message;

  const fs::path existing = dir_ / "keep.png";
  ASSERT_TRUE(SaveImage(image, existing.string(), message));
  const auto before = ReadFile(existing);
  // An empty picture is rejected before the file is opened, so the saved bytes must be unchanged.
  EXPECT_FALSE(SaveImage(Image{}, existing.string(), message));
  EXPECT_EQ(message, "SaveImage failed (0x80070057)");
  EXPECT_EQ(ReadFile(existing), before);

  Image truncated = Gradient(8, 8);
  // Width and height still say 8 x 8 while only 10 bytes remain, which the size check in SaveImage
  // must catch.
  truncated.data.resize(10);
  EXPECT_FALSE(SaveImage(truncated, existing.string(), message));
  EXPECT_EQ(ReadFile(existing), before);
}

}  // namespace
}  // namespace omvia
