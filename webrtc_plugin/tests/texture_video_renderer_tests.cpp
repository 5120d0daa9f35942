// The renderer's texture: which picture it shows as its stream gains tracks
// or is replaced.
#include <gtest/gtest.h>

#include <gst/gst.h>
#include <gst/video/video.h>

#include "decoded_frame.h"
#include "video_track.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace {

using namespace omvia_webrtc;

// A 4×2 BGRA frame of one colour, as the decoder hands it on.
std::shared_ptr<const DecodedFrame> flatFrame(uint8_t blue, uint8_t green, uint8_t red) {
  gst_init(nullptr, nullptr);
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRA, 4, 2);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (gsize i = 0; i + 3 < map.size; i += 4) {
    map.data[i] = blue;
    map.data[i + 1] = green;
    map.data[i + 2] = red;
    map.data[i + 3] = 0xff;
  }
  gst_buffer_unmap(buffer, &map);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  auto frame = DecodedFrame::fromSample(sample, 0);
  gst_sample_unref(sample);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return frame;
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
  auto stream = std::make_shared<MediaStream>("phone");
  auto video = std::make_shared<VideoTrack>("video", "video/H264");
  stream->addTrack(video);
  renderer->setSrcObject(stream);
  video->deliver(flatFrame(0x40, 0xa0, 0x20));
  ASSERT_EQ(shown(), (std::vector<uint8_t>{0x20, 0xa0, 0x40, 0xff}));

  stream->addTrack(std::make_shared<SoundTrack>());
  renderer->setSrcObject(stream);
  EXPECT_EQ(shown(), (std::vector<uint8_t>{0x20, 0xa0, 0x40, 0xff})) << "the picture went blank";
  video->deliver(flatFrame(0x10, 0x20, 0x30));
  EXPECT_EQ(shown(), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xff})) << "the track is still followed";
}

TEST_F(TextureVideoRendererTest, AnotherStreamOrNoneDropsTheOldPicture) {
  auto first = std::make_shared<MediaStream>("first");
  auto firstVideo = std::make_shared<VideoTrack>("video", "video/H264");
  first->addTrack(firstVideo);
  renderer->setSrcObject(first);
  firstVideo->deliver(flatFrame(0x40, 0xa0, 0x20));
  ASSERT_FALSE(shown().empty());

  auto second = std::make_shared<MediaStream>("second");
  auto secondVideo = std::make_shared<VideoTrack>("video", "video/VP8");
  second->addTrack(secondVideo);
  renderer->setSrcObject(second);
  EXPECT_TRUE(shown().empty()) << "the previous stream's picture stayed";
  firstVideo->deliver(flatFrame(0x40, 0xa0, 0x20));
  EXPECT_TRUE(shown().empty()) << "the previous stream still draws";
  secondVideo->deliver(flatFrame(0x10, 0x20, 0x30));
  EXPECT_EQ(shown(), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xff}));

  renderer->setSrcObject(nullptr);
  EXPECT_TRUE(shown().empty());
  secondVideo->deliver(flatFrame(0x40, 0xa0, 0x20));
  EXPECT_TRUE(shown().empty());
}

}  // namespace
