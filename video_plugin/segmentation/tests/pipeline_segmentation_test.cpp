// The frame pipeline with our segmenter loaded: background effects touch only
// the background of a person photo, automatic framing follows the person, and
// "loadSegmenter" replaces the installed segmenter only on success.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "pipeline/frame_processor.h"
#include "pipeline/pipeline.h"
#include "segmentation/create_segmenter.h"

namespace omvia {
namespace {

const std::string kModel = OMVIA_TEST_MODELS "/selfie_segmentation.onnx";

// The astronaut photo at `size` x `size`, pasted at (x, 0) into a canvas of
// `width` x `size` filled with `fill` (blue, green, red).
Image PersonFrame(int size, int width = 0, int x = 0, cv::Scalar fill = {90, 90, 90}) {
  cv::Mat photo = cv::imread(OMVIA_TEST_FIXTURES "/astronaut.png", cv::IMREAD_COLOR);
  EXPECT_FALSE(photo.empty());
  cv::resize(photo, photo, cv::Size(size, size), 0, 0, cv::INTER_AREA);
  cv::Mat canvas(size, width > 0 ? width : size, CV_8UC3, fill);
  photo.copyTo(canvas(cv::Rect(x, 0, size, size)));
  cv::Mat bgra;
  cv::cvtColor(canvas, bgra, cv::COLOR_BGR2BGRA);
  Image image;
  image.Resize(bgra.cols, bgra.rows);
  std::memcpy(image.data.data(), bgra.data, image.data.size());
  return image;
}

std::unique_ptr<Segmenter> LoadModel() {
  std::string message;
  auto segmenter = CreateSegmenter(kModel, message);
  EXPECT_TRUE(segmenter) << message;
  return segmenter;
}

struct RegionChange {
  double person = 0;      // mean absolute channel difference where the mask is 255
  double background = 0;  // and where it is 0
};

// Compares two outputs of the frame's size, region by region of `mask`
// (the segmenter's mask of that frame, scaled to the output).
RegionChange Compare(const Image& a, const Image& b, const Gray& mask) {
  double sums[2] = {0, 0};
  long counts[2] = {0, 0};
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint8_t m = mask.Row(y * mask.height / a.height)[x * mask.width / a.width];
      if (m != 0 && m != 255) continue;
      const int region = m == 255 ? 0 : 1;
      for (int c = 0; c < 3; ++c) sums[region] += std::abs(int(a.Row(y)[x * 4 + c]) - int(b.Row(y)[x * 4 + c]));
      counts[region] += 3;
    }
  EXPECT_GT(counts[0], 3 * 20000);  // both regions are large parts of the picture
  EXPECT_GT(counts[1], 3 * 20000);
  return {sums[0] / std::max(1L, counts[0]), sums[1] / std::max(1L, counts[1])};
}

// The coffee photo as RGBA bytes, a replacement background.
std::vector<uint8_t> CoffeeRgba(int& width, int& height) {
  cv::Mat bgr = cv::imread(OMVIA_TEST_FIXTURES "/coffee.png", cv::IMREAD_COLOR);
  EXPECT_FALSE(bgr.empty());
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  width = rgba.cols;
  height = rgba.rows;
  return std::vector<uint8_t>(rgba.data, rgba.data + rgba.total() * 4);
}

TEST(PipelineSegmentation, BackgroundEffectsChangeOnlyTheBackground) {
  const Image frame = PersonFrame(512);
  Gray mask;
  ASSERT_TRUE(LoadModel()->Run(frame, mask));

  auto render = [&](int32_t mode, bool withImage) {
    SegmenterSlot slot;
    slot.Replace(LoadModel());
    ImageStore images;
    if (withImage) {
      int w = 0, h = 0;
      const auto rgba = CoffeeRgba(w, h);
      images.SetBackgroundImage(rgba, w, h);
    }
    FrameProcessor processor(slot, images);
    PipelineConfig config;
    config.width = config.height = 512;
    config.background.mode = mode;
    config.background.blur = 20;
    config.background.r = 0, config.background.g = 220, config.background.b = 0;
    processor.Process(frame, 0, config, 1);
    return processor.Output();
  };
  const Image plain = render(kBackgroundNone, false);
  struct Case {
    const char* name;
    int32_t mode;
    bool withImage;
    double backgroundChange;
  };
  for (const Case& c : {Case{"blur", kBackgroundBlur, false, 20.0}, Case{"colour fill", kBackgroundImage, false, 60.0},
                        Case{"replacement", kBackgroundImage, true, 30.0}}) {
    SCOPED_TRACE(c.name);
    const RegionChange change = Compare(plain, render(c.mode, c.withImage), mask);
    EXPECT_LT(change.person, 1.0);
    EXPECT_GT(change.background, c.backgroundChange);
  }
}

TEST(PipelineSegmentation, AutoFramingMovesTheCropTowardThePerson) {
  // The person fills the left third of a wide frame; the rest is flat grey.
  const cv::Scalar grey(90, 90, 90);
  const Image frame = PersonFrame(360, 1080, 0, grey);
  SegmenterSlot slot;
  slot.Replace(LoadModel());
  ImageStore images;
  FrameProcessor processor(slot, images);
  PipelineConfig config;
  config.width = 640;
  config.height = 360;
  config.autoFrame = true;
  auto greyShare = [&] {
    const Image& out = processor.Output();
    long grey = 0;
    for (size_t i = 0; i < out.data.size(); i += 4)
      grey += out.data[i] == 90 && out.data[i + 1] == 90 && out.data[i + 2] == 90;
    return double(grey) / (out.data.size() / 4);
  };
  processor.Process(frame, 0, config, 1);
  const double first = greyShare();
  EXPECT_GT(first, 0.3);
  double last = first;
  for (int step = 0; step < 40; ++step) {
    processor.Process(frame, 0, config, 1);
    const double share = greyShare();
    EXPECT_LE(share, last + 1e-9) << "step " << step;
    last = share;
  }
  EXPECT_LT(last, first - 0.1);  // the crop slid toward the person on the left
}

TEST(PipelineSegmentation, LoadSegmenterReplacesOnlyOnSuccess) {
  PipelineParts parts;
  parts.loadSegmenter = &CreateSegmenter;
  Pipeline pipeline(std::move(parts));
  std::string message;
  EXPECT_FALSE(pipeline.GetStats().segmenter);
  ASSERT_TRUE(pipeline.LoadSegmenter(kModel, message)) << message;
  EXPECT_TRUE(pipeline.GetStats().segmenter);

  struct Case {
    std::string path;
    std::string message;
  };
  for (const Case& c : {Case{OMVIA_TEST_FIXTURES "/square_rank3.onnx", "segmentation model input must be 4-D"},
                        Case{OMVIA_TEST_FIXTURES "/missing.onnx", "cannot open segmentation model"}}) {
    message.clear();
    EXPECT_FALSE(pipeline.LoadSegmenter(c.path, message));
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(pipeline.GetStats().segmenter);
  }
  message.clear();
  EXPECT_TRUE(pipeline.LoadSegmenter(OMVIA_TEST_MODELS "/selfie_segmentation_landscape.onnx", message)) << message;
}

}  // namespace
}  // namespace omvia
