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

// A 4×2 I420 frame of one colour, as the decoder hands it on.
std::shared_ptr<const DecodedFrame> flatFrame(uint8_t luma, uint8_t u, uint8_t v) {
  gst_init(nullptr, nullptr);
  GstVideoInfo info;
  // At 4×2 the luma plane takes 8 bytes and each chroma plane one 4-byte row, padding included: U
  // starts at 8, V at 12, and the buffer is 16 bytes long.
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 4, 2);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  const gsize uFrom = GST_VIDEO_INFO_PLANE_OFFSET(&info, 1), vFrom = GST_VIDEO_INFO_PLANE_OFFSET(&info, 2);
  for (gsize i = 0; i < map.size; ++i) map.data[i] = i < uFrom ? luma : i < vFrom ? u : v;
  gst_buffer_unmap(buffer, &map);
  GstCaps* caps = gst_video_info_to_caps(&info);
  GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
  auto frame = DecodedFrame::fromSample(sample, 0);
  // The sample holds its own references to buffer and caps, so the three unrefs drop just the ones
  // taken here. The frame has to keep alive whatever it still needs.
  gst_sample_unref(sample);
  gst_caps_unref(caps);
  gst_buffer_unref(buffer);
  return frame;
}

// Chroma of 0x80 is the neutral midpoint, so only brightness tells two such frames apart.
std::shared_ptr<const DecodedFrame> greyFrame(uint8_t luma) { return flatFrame(luma, 0x80, 0x80); }

// The RGBA of a frame's first pixel.
std::vector<uint8_t> rgbaOf(const std::shared_ptr<const DecodedFrame>& frame) {
  // toRgba receives a bare pointer and no size, so the caller must provide width × height × 4
  // bytes, 32 for these frames.
  std::vector<uint8_t> pixels(size_t(frame->width()) * size_t(frame->height()) * 4);
  frame->toRgba(pixels.data());
  return {pixels.begin(), pixels.begin() + 4};
}

TEST(DecodedFrameTest, ConvertsToBgraForSinksAndRgbaForTheWindow) {
  // Y 128, U 64, V 192 in BT.601 studio range: a strong orange-red.
  const auto frame = flatFrame(0x80, 0x40, 0xc0);
  ASSERT_NE(frame, nullptr);
  const std::vector<uint8_t> rgba = rgbaOf(frame);
  // Luma gives 1.164 × (128 − 16) ≈ 130. Red adds 1.596 × 64 ≈ 102, green gains 25 and loses 52,
  // and blue loses 2.017 × 64 ≈ 129. The margin of 3 allows for rounding in the converter.
  EXPECT_NEAR(rgba[0], 232, 3);
  EXPECT_NEAR(rgba[1], 103, 3);
  EXPECT_NEAR(rgba[2], 1, 3);
  EXPECT_EQ(rgba[3], 0xff);
  const BgraView& bgra = frame->bgra();
  ASSERT_EQ(bgra.width, 4);
  ASSERT_EQ(bgra.height, 2);
  // 4 pixels of 4 bytes with no row padding, which is why the loop can step through both rows as
  // one run of 8 pixels.
  EXPECT_EQ(bgra.stride, 16);
  for (int i = 0; i < 8; ++i) {
    const uint8_t* pixel = bgra.pixels + i * 4;
    // Blue and red are swapped back before comparing, so both conversions must agree exactly, not
    // just within the margin.
    EXPECT_EQ((std::vector<uint8_t>{pixel[2], pixel[1], pixel[0], pixel[3]}), rgba) << "pixel " << i;
  }
}

// The least a stream needs to hold an audio track: fixed answers, and a setEnabled that is
// ignored.
class SoundTrack final : public MediaStreamTrack {
 public:
  const std::string& id() const override { return id_; }
  const std::string& kind() const override { return kind_; }
  bool enabled() const override { return true; }
  void setEnabled(bool) override {}

 private:
  // Kept as members because id() and kind() return references, which must not point at
  // temporaries.
  const std::string id_ = "sound";
  const std::string kind_ = "audio";
};

class TextureVideoRendererTest : public ::testing::Test {
 protected:
  // The RGBA of the texture's first pixel; empty when it has no picture.
  std::vector<uint8_t> shown() {
    std::vector<uint8_t> pixel;
    // The bytes are copied inside the callback; if it isn't called, the vector stays empty, and
    // the tests read that as no picture.
    textures.readFrame(renderer->textureId(), [&](const engine::PixelBuffer& pixels) {
      pixel.assign(pixels.buffer, pixels.buffer + 4);
    });
    return pixel;
  }

  // Declaration order matters: the factory is given the registry and creates the renderer, and
  // members are destroyed in reverse, so the registry goes last.
  engine::TextureRegistry textures;
  // Tasks run at once on the calling thread, so the tests can look at the texture right after a
  // call without waiting.
  PeerConnectionFactory factory{[](std::function<void()> task) { task(); }, textures};
  std::shared_ptr<VideoRenderer> renderer = factory.createVideoRenderer();
};

TEST_F(TextureVideoRendererTest, TheSameStreamGainingItsSoundKeepsThePicture) {
  auto stream = std::make_shared<MediaStream>("phone");
  auto video = std::make_shared<VideoTrack>("video", "video/H264");
  stream->addTrack(video);
  renderer->setSrcObject(stream);
  const auto light = greyFrame(0xc0), dark = greyFrame(0x30);
  // Guards the last check: if both greys converted to the same bytes, a renderer stuck on the
  // light frame would still pass.
  ASSERT_NE(rgbaOf(light), rgbaOf(dark));
  video->deliver(light);
  ASSERT_EQ(shown(), rgbaOf(light));

  stream->addTrack(std::make_shared<SoundTrack>());
  // The same stream object is set again, now with a second track; this must neither clear the
  // texture nor lose the video track.
  renderer->setSrcObject(stream);
  EXPECT_EQ(shown(), rgbaOf(light)) << "the picture went blank";
  video->deliver(dark);
  EXPECT_EQ(shown(), rgbaOf(dark)) << "the track is still followed";
}

TEST_F(TextureVideoRendererTest, AnotherStreamOrNoneDropsTheOldPicture) {
  auto first = std::make_shared<MediaStream>("first");
  auto firstVideo = std::make_shared<VideoTrack>("video", "video/H264");
  first->addTrack(firstVideo);
  renderer->setSrcObject(first);
  const auto light = greyFrame(0xc0), dark = greyFrame(0x30);
  firstVideo->deliver(light);
  ASSERT_FALSE(shown().empty());

  auto second = std::make_shared<MediaStream>("second");
  // It has the same track id as the first stream's video, so a renderer that compared ids alone
  // would miss the change.
  auto secondVideo = std::make_shared<VideoTrack>("video", "video/VP8");
  second->addTrack(secondVideo);
  renderer->setSrcObject(second);
  EXPECT_TRUE(shown().empty()) << "the previous stream's picture stayed";
  // The old track is still alive and delivering; its frames must no longer reach the texture.
  firstVideo->deliver(light);
  EXPECT_TRUE(shown().empty()) << "the previous stream still draws";
  secondVideo->deliver(dark);
  EXPECT_EQ(shown(), rgbaOf(dark));

  // Null detaches the renderer: the picture goes, and later frames from the second track are
  // ignored as well.
  renderer->setSrcObject(nullptr);
  EXPECT_TRUE(shown().empty());
  secondVideo->deliver(light);
  EXPECT_TRUE(shown().empty());
}

}  // namespace
