// ProcessFrame's use of the segmenter: when it runs, and how its mask decides
// between the picture and the background.
#include <gtest/gtest.h>

#include "pipeline/frame_processor.h"

namespace omvia {
namespace {

// Answers every run with a uniform mask, or fails; counts its runs.
class FixedMaskSegmenter final : public Segmenter {
 public:
  // The counter belongs to the caller and must outlive the segmenter.
  FixedMaskSegmenter(bool valid, uint8_t value, int& runs) : valid_(valid), value_(value), runs_(runs) {}
  bool Run(const Image&, Gray& mask) override {
    ++runs_;
    // The mask is filled even when the run is reported as failed, so a processor that ignored the
    // result would paint the background in the "failed run" case.
    mask.Resize(16, 16);
    std::fill(mask.data.begin(), mask.data.end(), value_);
    return valid_;
  }
  std::string Name() const override { return "fixed"; }

 private:
  bool valid_;
  uint8_t value_;
  int& runs_;
};

struct Case {
  const char* name;
  bool installed, valid;
  uint8_t maskValue;
  int32_t mode;
  bool chroma, autoFrame;
  int expectedRuns;
  bool expectBackground;  // else the frame's own colour
};

// Each row pairs a setup with two results: how often the segmenter ran, and which colour fills the
// output. Runs are expected only when the background effect or auto-framing needs a mask; chroma
// keying replaces the mask, so that row expects none.
TEST(FrameProcessor, SegmentationMaskChoosesBetweenPictureAndBackground) {
  const Case cases[] = {
      {"person nowhere", true, true, 0, 3, false, false, 1, true},
      {"person everywhere", true, true, 255, 3, false, false, 1, false},
      {"failed run", true, false, 0, 3, false, false, 1, false},
      {"no background effect", true, true, 0, 0, false, false, 0, false},
      {"chroma key decides", true, true, 0, 3, true, false, 0, false},
      {"auto-framing alone runs it", true, true, 255, 0, false, true, 1, false},
      {"no segmenter", false, true, 0, 3, false, false, 0, false},
  };
  Image frame;
  frame.Resize(32, 32);
  // Three different channel values make a swapped channel order show up.
  for (size_t i = 0; i < frame.data.size(); i += 4) {
    frame.data[i] = 100, frame.data[i + 1] = 150, frame.data[i + 2] = 200, frame.data[i + 3] = 255;
  }
  for (const Case& c : cases) {
    // Everything is built anew for each row, so no mask or count carries over. The counter is
    // declared before the slot and is therefore destroyed after it.
    int runs = 0;
    SegmenterSlot segmenter;
    if (c.installed) segmenter.Replace(std::make_unique<FixedMaskSegmenter>(c.valid, c.maskValue, runs));
    ImageStore images;
    FrameProcessor processor(segmenter, images);
    PipelineConfig config;
    config.width = 64;
    config.height = 64;
    config.background.mode = c.mode;
    config.background.r = 1, config.background.g = 2, config.background.b = 3;
    config.chroma.enabled = c.chroma;
    config.autoFrame = c.autoFrame;
    processor.Process(frame, 0, config, 1);

    EXPECT_EQ(runs, c.expectedRuns) << c.name;
    const Image& out = processor.Output();
    ASSERT_EQ(out.width, 64) << c.name;
    // Pixels are BGRA in memory, so the background r 1, g 2, b 3 reads back as 3, 2, 1.
    const std::vector<uint8_t> expected = c.expectBackground ? std::vector<uint8_t>{3, 2, 1, 255}
                                                             : std::vector<uint8_t>{100, 150, 200, 255};
    // The square frame fills the square output without bars, so all nine sample points, corners
    // included, must show the same colour.
    for (int32_t y : {0, 31, 63}) {
      for (int32_t x : {0, 40, 63}) {
        const uint8_t* p = out.Row(y) + x * 4;
        EXPECT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace omvia
