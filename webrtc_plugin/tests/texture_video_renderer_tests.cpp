// The renderer's texture: which picture it shows as its stream gains tracks
// or is replaced.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

#include "decoded_frame.h"
#include "video_track.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using namespace omvia_webrtc;

// A 4×2 I420 frame of one colour, as the decoder hands it on.
std::shared_ptr<const DecodedFrame> flatFrame(uint8_t y, uint8_t u, uint8_t v) {
  gst_init(nullptr, nullptr);
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 4, 2);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstVideoFrame planes;
  gst_video_frame_map(&planes, &info, buffer, GST_MAP_WRITE);
  const uint8_t values[] = {y, u, v};
  for (guint plane = 0; plane < 3; ++plane) {
    auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&planes, plane));
    const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&planes, plane);
    std::fill(data, data + GST_VIDEO_FRAME_PLANE_STRIDE(&planes, plane) * rows, values[plane]);
  }
  gst_video_frame_unmap(&planes);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  auto frame = DecodedFrame::fromSample(sample, 0);
  gst_sample_unref(sample);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return frame;
}

// The RGBA of a frame's first pixel, as a texture shows it.
std::vector<uint8_t> rgbaOf(const DecodedFrame& frame) {
  std::vector<uint8_t> rgba(size_t(frame.width()) * frame.height() * 4);
  frame.toRgba(rgba.data());
  rgba.resize(4);
  return rgba;
}

class SoundTrack final : public MediaStreamTrack {
 public:
  const std::string& id() const override { return id_; }
  const std::string& kind() const override { return kind_; }
  bool enabled() const override { return true; }
  void setEnabled(bool) override {}

 private:
  const std::string id_ = "sound";
  const std::string kind_ = "audio";
};

class TextureVideoRendererTest : public ::testing::Test {
 protected:
  // The RGBA of the texture's first pixel; empty when it has no picture.
  std::vector<uint8_t> shown() {
    std::vector<uint8_t> pixel;
    textures.readFrame(renderer->textureId(), [&](const engine::PixelBuffer& pixels) {
      pixel.assign(pixels.buffer, pixels.buffer + 4);
    });
    return pixel;
  }

  engine::TextureRegistry textures;
  PeerConnectionFactory factory{[](std::function<void()> task) { task(); }, textures};
  std::shared_ptr<VideoRenderer> renderer = factory.createVideoRenderer();
};

TEST_F(TextureVideoRendererTest, TheSameStreamGainingItsSoundKeepsThePicture) {
  const auto green = flatFrame(150, 44, 21);
  const auto brown = flatFrame(60, 110, 160);
  ASSERT_TRUE(green && brown);
  ASSERT_NE(rgbaOf(*green), rgbaOf(*brown));
  auto stream = std::make_shared<MediaStream>("phone");
  auto video = std::make_shared<VideoTrack>("video", "video/H264");
  stream->addTrack(video);
  renderer->setSrcObject(stream);
  video->deliver(green);
  ASSERT_EQ(shown(), rgbaOf(*green));

  stream->addTrack(std::make_shared<SoundTrack>());
  renderer->setSrcObject(stream);
  EXPECT_EQ(shown(), rgbaOf(*green)) << "the picture went blank";
  video->deliver(brown);
  EXPECT_EQ(shown(), rgbaOf(*brown)) << "the track is still followed";
}

TEST_F(TextureVideoRendererTest, AnotherStreamOrNoneDropsTheOldPicture) {
  const auto green = flatFrame(150, 44, 21);
  const auto brown = flatFrame(60, 110, 160);
  ASSERT_TRUE(green && brown);
  auto first = std::make_shared<MediaStream>("first");
  auto firstVideo = std::make_shared<VideoTrack>("video", "video/H264");
  first->addTrack(firstVideo);
  renderer->setSrcObject(first);
  firstVideo->deliver(green);
  ASSERT_FALSE(shown().empty());

  auto second = std::make_shared<MediaStream>("second");
  auto secondVideo = std::make_shared<VideoTrack>("video", "video/VP8");
  second->addTrack(secondVideo);
  renderer->setSrcObject(second);
  EXPECT_TRUE(shown().empty()) << "the previous stream's picture stayed";
  firstVideo->deliver(green);
  EXPECT_TRUE(shown().empty()) << "the previous stream still draws";
  secondVideo->deliver(brown);
  EXPECT_EQ(shown(), rgbaOf(*brown));

  renderer->setSrcObject(nullptr);
  EXPECT_TRUE(shown().empty());
  secondVideo->deliver(green);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
