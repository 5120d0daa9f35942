/*
 * Checks how a callback attached to a texture id receives pictures, and the registry behind it
 * that passes them on. The tests hand pictures to deliver(id, frame) and read back what a Recorder
 * noted in its callback, while TestFrame counts how often a picture is turned into BGRA. The
 * registry is one instance shared by the tests, so each test uses ids of its own, removes its
 * sinks and calls forget, as a kept picture would otherwise go to the next sink on that id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "frame_sink_registry.h"

namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  // True lets the callback run straight through; a test that wants to hold a call open sets it to
  // false before it installs the sink.
  std::atomic<bool> release{true};
  int64_t lastId = -1;
  int32_t width = 0, height = 0, stride = 0, rotation = 0;
  // Starts at -1 because 0 is what the time functions return outside a call, so a callback that
  // never ran can be told from one that read 0.
  int64_t presentation = -1;
  int32_t guessed = -1;
  uint8_t firstByte = 0;

  static void callback(void* context, int64_t id, const uint8_t* pixels, int32_t w, int32_t h, int32_t stride,
                       int32_t rotation) {
    auto* self = static_cast<Recorder*>(context);
    // Raised before the wait below, so another thread can see that a call is in progress and being
    // held.
    self->inside = true;
    while (!self->release) std::this_thread::sleep_for(1ms);
    self->lastId = id;
    self->width = w;
    self->height = h;
    self->stride = stride;
    self->rotation = rotation;
    self->firstByte = pixels[0];
    self->presentation = OmviaFramePresentationTime();
    self->guessed = OmviaFramePresentationTimeGuessed();
    // Counted after the plain fields are written: a thread that sees the new atomic count also
    // sees the values that belong to it.
    ++self->calls;
    self->inside = false;
  }
};

// A picture that counts how often it is converted.
class TestFrame final : public omvia_webrtc::SinkFrame {
 public:
  explicit TestFrame(omvia_webrtc::BgraView view) : view_(view) {}
  const omvia_webrtc::BgraView& bgra() const override {
    ++conversions;
    return view_;
  }
  // Mutable because bgra() is const, and atomic because a picture may be delivered on another
  // thread than the one that checks the count.
  mutable std::atomic<int> conversions{0};

 private:
  omvia_webrtc::BgraView view_;
};

TEST(FrameSinkHook, DeliversToTheSinkOfItsTextureOnlyAndStopsAfterRemoval) {
  Recorder first, second;
  // Two rows of 8 bytes for a picture one pixel wide: 4 bytes of BGRA and 4 of padding, so a
  // stride worked out from the width (4) would be noticed.
  const uint8_t pixels[2 * 8] = {0x11};
  auto view = std::make_shared<TestFrame>(omvia_webrtc::BgraView{pixels, 1, 2, 8, 90, 123456789, true});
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
  // The frame's due time, and whether it is a guess, are known during its
  // call only.
  EXPECT_EQ(first.presentation, 123456789);
  EXPECT_EQ(first.guessed, 1);
  EXPECT_EQ(OmviaFramePresentationTime(), 0);
  EXPECT_EQ(OmviaFramePresentationTimeGuessed(), 0);

  // Replacing the sink redirects frames (the new one gets the latest at
  // once); removal stops them.
  OmviaSetFrameSink(7, &Recorder::callback, &second);
  // This call came from installing the sink, as nothing was delivered in between; the next deliver
  // makes it 2.
  EXPECT_EQ(second.calls, 1);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(7, view);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 2);
  OmviaSetFrameSink(7, nullptr, nullptr);
  OmviaSetFrameSink(8, nullptr, nullptr);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(7, view);
  omvia_webrtc::FrameSinkRegistry::instance().deliver(8, view);
  EXPECT_EQ(second.calls, 2);
  // Removing an id that has no sink is harmless.
  OmviaSetFrameSink(99, nullptr, nullptr);
  omvia_webrtc::FrameSinkRegistry::instance().forget(7);
  omvia_webrtc::FrameSinkRegistry::instance().forget(8);
}

TEST(FrameSinkHook, ConvertsOnlyForASinkWhichGetsTheLatestFrameWhenInstalled) {
  const uint8_t older[4] = {0x01}, newer[4] = {0x02};
  auto first = std::make_shared<TestFrame>(omvia_webrtc::BgraView{older, 1, 1, 4, 0});
  auto second = std::make_shared<TestFrame>(omvia_webrtc::BgraView{newer, 1, 1, 4, 0});
  auto& registry = omvia_webrtc::FrameSinkRegistry::instance();
  registry.deliver(31, first);
  registry.deliver(31, second);
  EXPECT_EQ(first->conversions + second->conversions, 0) << "a frame without a sink was converted";

  Recorder sink;
  OmviaSetFrameSink(31, &Recorder::callback, &sink);  // the latest picture at once
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.firstByte, 0x02);
  // The older picture was replaced before a sink existed, so it must never have been converted.
  EXPECT_EQ(first->conversions, 0);
  OmviaSetFrameSink(31, nullptr, nullptr);

  // A forgotten picture is not handed to a later sink.
  registry.forget(31);
  Recorder later;
  OmviaSetFrameSink(31, &Recorder::callback, &later);
  EXPECT_EQ(later.calls, 0);
  OmviaSetFrameSink(31, nullptr, nullptr);
}

TEST(FrameSinkHook, RemovalWaitsForTheCallInFlight) {
  Recorder sink;
  sink.release = false;
  const uint8_t pixels[4] = {};
  OmviaSetFrameSink(21, &Recorder::callback, &sink);
  auto frame = std::make_shared<TestFrame>(omvia_webrtc::BgraView{pixels, 1, 1, 4, 0});
  std::thread media([&] { omvia_webrtc::FrameSinkRegistry::instance().deliver(21, frame); });
  while (!sink.inside) std::this_thread::sleep_for(1ms);

  // Runs on a thread of its own because it has to block: called here directly, it would wait for a
  // release that is only set further down.
  auto removal = std::async(std::launch::async, [] { OmviaSetFrameSink(21, nullptr, nullptr); });
  // A timeout is the expected result. Once removal returns, the owner may destroy the context, so
  // it must not return while the callback still uses it.
  EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout) << "removal returned during a call";
  sink.release = true;
  removal.get();
  media.join();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_FALSE(sink.inside);
  omvia_webrtc::FrameSinkRegistry::instance().forget(21);
}

}  // namespace
