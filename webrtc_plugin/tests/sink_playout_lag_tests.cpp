// How late an audio sink plays against its clock synchronisation, read from
// a pulsesink playing into a private PulseAudio server.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "private_pulse_server.h"
#include "sink_playout_lag.h"

namespace {

using namespace std::chrono_literals;

class SinkPlayoutLag : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pulse = new test_support::PrivatePulseServer({"sink_name=omvia_lag"}); }
  static void TearDownTestSuite() {
    delete pulse;
    pulse = nullptr;
  }
  static inline test_support::PrivatePulseServer* pulse = nullptr;
};

// Waits up to `limit` for `sink` to tell its lag.
std::optional<int64_t> LagOnceStarted(GstElement* sink, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (const std::optional<int64_t> lag = omvia_webrtc::sinkPlayoutLag(sink)) return lag;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST_F(SinkPlayoutLag, MovesWithTheMappingTheSinkPlacesSamplesBy) {
  ASSERT_TRUE(pulse->running()) << "PulseAudio did not start";
  gst_init(nullptr, nullptr);
  // The sink's mapping stays where it is set, so the test alone moves it.
  GstElement* pipeline =
      gst_parse_launch("audiotestsrc is-live=true ! audioconvert ! pulsesink name=sink device=omvia_lag slave-method=none",
                       nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstClock* system = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), system);
  gst_object_unref(system);
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  EXPECT_EQ(omvia_webrtc::sinkPlayoutLag(sink), std::nullopt) << "a sink that has not started";

  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const std::optional<int64_t> before = LagOnceStarted(sink, 10s);
  ASSERT_TRUE(before.has_value()) << "the playing sink tells no lag";
  EXPECT_LT(std::abs(*before), 1'000'000'000) << *before;

  // Samples placed 50 ms later on the device are heard 50 ms later.
  GstClock* device = gst_element_provide_clock(sink);
  ASSERT_NE(device, nullptr);
  GstClockTime internal, external, num, denom;
  gst_clock_get_calibration(device, &internal, &external, &num, &denom);
  gst_clock_set_calibration(device, internal, external - 50 * GST_MSECOND, num, denom);
  const std::optional<int64_t> after = omvia_webrtc::sinkPlayoutLag(sink);
  ASSERT_TRUE(after.has_value());
  EXPECT_NEAR(double(*after - *before), 50e6, 3e6);
  gst_object_unref(device);

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);

  GstElement* fake = gst_element_factory_make("fakesink", nullptr);
  EXPECT_EQ(omvia_webrtc::sinkPlayoutLag(fake), std::nullopt) << "not an audio sink";
  gst_object_unref(gst_object_ref_sink(fake));
}

}  // namespace
