#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "frame_sink_registry.h"

namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  std::atomic<bool> release{true};
  int64_t lastId = -1;
  int32_t width = 0, height = 0, stride = 0, rotation = 0;
  int64_t presentation = -1;
  uint8_t firstByte = 0;

  static void callback(void* context, int64_t id, const uint8_t* pixels, int32_t w, int32_t h, int32_t stride,
                       int32_t rotation) {
    auto* self = static_cast<Recorder*>(context);
    self->inside = true;
    while (!self->release) std::this_thread::sleep_for(1ms);
    self->lastId = id;
    self->width = w;
    self->height = h;
    self->stride = stride;
    self->rotation = rotation;
    self->firstByte = pixels[0];
    self->presentation = OmviaFramePresentationTime();
    ++self->calls;
    self->inside = false;
  }
};

TEST(FrameSinkHook, DeliversToTheSinkOfItsTextureOnlyAndStopsAfterRemoval) {
  Recorder first, second;
  const uint8_t pixels[2 * 8] = {0x11};
  omvia_webrtc::BgraView view{pixels, 1, 2, 8, 90, 123456789};
  OmviaSetFrameSink(7, &Recorder::callback, &first);
  OmviaSetFrameSink(8, &Recorder::callback, &second);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(7, view);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_EQ(first.lastId, 7);
  EXPECT_EQ(first.width, 1);
  EXPECT_EQ(first.height, 2);
  EXPECT_EQ(first.stride, 8);
  EXPECT_EQ(first.rotation, 90);
  EXPECT_EQ(first.firstByte, 0x11);
  // The frame's due time is known during its call only.
  EXPECT_EQ(first.presentation, 123456789);
  EXPECT_EQ(OmviaFramePresentationTime(), 0);

  // Replacing the sink redirects frames; removal stops them.
  OmviaSetFrameSink(7, &Recorder::callback, &second);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(7, view);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  OmviaSetFrameSink(7, nullptr, nullptr);
  OmviaSetFrameSink(8, nullptr, nullptr);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(7, view);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(8, view);
  EXPECT_EQ(second.calls, 1);
  // Removing an id that has no sink is harmless.
  OmviaSetFrameSink(99, nullptr, nullptr);
}

TEST(FrameSinkHook, RemovalWaitsForTheCallInFlight) {
  Recorder sink;
  sink.release = false;
  const uint8_t pixels[4] = {};
  OmviaSetFrameSink(21, &Recorder::callback, &sink);
  std::thread media([&] { omvia_webrtc::FrameSinkRegistry::instance().deliver(21, {pixels, 1, 1, 4, 0}); });
  while (!sink.inside) std::this_thread::sleep_for(1ms);

  auto removal = std::async(std::launch::async, [] { OmviaSetFrameSink(21, nullptr, nullptr); });
  EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout) << "removal returned during a call";
  sink.release = true;
  removal.get();
  media.join();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_FALSE(sink.inside);
}

}  // namespace
