// The key frame gate: which coded frames reach the decoder after damage, and
// when key frames are asked for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_frame_gate.h"
#include "rtp_frame_start.h"

namespace {

using omvia_webrtc::KeyFrameGate;
using namespace std::chrono_literals;

const KeyFrameGate::Clock::time_point t0{};

// Frame times are in nanoseconds; the cases write them in milliseconds.
constexpr uint64_t ms(uint64_t value) { return value * 1'000'000; }

// A scripted stream: packets (sequence number, frame time in ms, begins a frame),
// then frames offered to the decoder (key or not, frame time) and whether
// each must pass.
struct Packet {
  uint16_t sequence;
  uint64_t pts;
  bool begins;
};
struct Frame {
  bool key;
  uint64_t pts;
  bool passes;
};
struct GateCase {
  const char* name;
  std::vector<Packet> packets;
  std::vector<Frame> frames;
};

class KeyFrameGateCases : public ::testing::TestWithParam<GateCase> {};

TEST_P(KeyFrameGateCases, LetsThroughOnlyWholePictures) {
  KeyFrameGate gate;
  // A clean start: the first key frame, beginning at the first packet.
  gate.onPacket(100, ms(1000), true, t0);
  ASSERT_TRUE(gate.admit(true, ms(1000), t0));
  for (const Packet& p : GetParam().packets) gate.onPacket(p.sequence, ms(p.pts), p.begins, t0 + 10ms);
  for (const Frame& f : GetParam().frames) {
    EXPECT_EQ(gate.admit(f.key, ms(f.pts), t0 + 20ms), f.passes) << (f.key ? "key" : "delta") << " frame at " << f.pts;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, KeyFrameGateCases,
    ::testing::Values(
        GateCase{"NoLossPassesEverything", {{101, 1000, false}, {102, 1033, true}, {103, 1066, true}},
                 {{false, 1033, true}, {false, 1066, true}}},
        GateCase{"GapDropsDeltaFramesUntilALaterKeyFrame",
                 {{101, 1033, true}, {103, 1066, false}},
                 {{false, 1033, false}, {false, 1066, false}, {false, 1100, false}, {true, 1133, true},
                  {false, 1166, true}}},
        GateCase{"KeyFrameMissingItsBeginningIsRefused",
                 {{105, 1033, false}},
                 {{true, 1033, false}, {true, 1066, true}}},
        GateCase{"KeyFrameBeginningRightAfterTheGapIsWhole",
                 {{105, 1033, true}},
                 {{true, 1033, true}, {false, 1066, true}}},
        GateCase{"EarlierKeyFrameHitByTheGapIsRefused",
                 {{101, 1033, true}, {104, 1066, true}},
                 {{true, 1033, false}, {true, 1066, true}}},
        GateCase{"SecondGapMovesTheResumePoint",
                 {{103, 1033, true}, {106, 1100, false}},
                 {{true, 1066, false}, {true, 1100, false}, {true, 1133, true}}},
        GateCase{"DuplicatesAndLatePacketsAreNoGap",
                 {{101, 1033, true}, {101, 1033, true}, {99, 1000, true}, {102, 1066, true}},
                 {{false, 1033, true}, {false, 1066, true}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyFrameGate, WrapOfTheSequenceNumberIsNoGapButASkipAcrossItIs) {
  KeyFrameGate gate;
  gate.onPacket(65534, ms(1000), true, t0);
  ASSERT_TRUE(gate.admit(true, ms(1000), t0));
  gate.onPacket(65535, ms(1033), true, t0);
  gate.onPacket(0, ms(1066), true, t0);
  EXPECT_TRUE(gate.admit(false, ms(1066), t0));
  gate.onPacket(2, ms(1100), false, t0);
  EXPECT_FALSE(gate.admit(false, ms(1100), t0));
  EXPECT_TRUE(gate.waiting());
}

// The jitter buffer can stamp the packets of one frame some microseconds
// apart: a key frame hit by a gap stays refused, and one beginning right
// after a gap is still whole.
TEST(KeyFrameGate, PacketTimesOfOneFrameMicrosecondsApartAreOneFrame) {
  constexpr uint64_t us = 1000;
  KeyFrameGate gate;
  gate.onPacket(100, ms(1000), true, t0);
  ASSERT_TRUE(gate.admit(true, ms(1000), t0));
  gate.onPacket(105, ms(1033), false, t0);  // inside the frame, its first packets lost
  EXPECT_FALSE(gate.admit(true, ms(1033) + 7 * us, t0)) << "a damaged key frame went to the decoder";
  gate.onPacket(110, ms(1066) + 5 * us, true, t0);  // a gap, then a key frame from its first packet
  EXPECT_TRUE(gate.admit(true, ms(1066), t0));
  EXPECT_FALSE(gate.waiting());
}

TEST(KeyFrameGate, NothingBeforeTheFirstKeyFrame) {
  KeyFrameGate gate;
  gate.onPacket(7, ms(1000), false, t0);  // joined in the middle of a frame
  EXPECT_FALSE(gate.admit(false, ms(1000), t0));
  EXPECT_FALSE(gate.admit(true, ms(1000), t0)) << "the key frame lacks its beginning";
  EXPECT_TRUE(gate.admit(true, ms(1033), t0));
  EXPECT_FALSE(gate.waiting());
  EXPECT_EQ(gate.framesDropped(), 2u);
}

TEST(KeyFrameGate, RequestsAfterLossAtMostOncePerIntervalAndStopsOnceHealed) {
  KeyFrameGate gate({.minRequestInterval = 300ms, .startGrace = 250ms, .stall = 1000ms});
  gate.onPacket(1, ms(0), true, t0);
  EXPECT_FALSE(gate.takeRequest(t0 + 100ms)) << "the sender's own first key frame gets a moment";
  EXPECT_TRUE(gate.admit(true, ms(0), t0 + 120ms));
  EXPECT_FALSE(gate.takeRequest(t0 + 400ms)) << "nothing is missing";

  gate.onPacket(5, ms(100), false, t0 + 1000ms);
  EXPECT_TRUE(gate.takeRequest(t0 + 1000ms)) << "a gap asks at once";
  EXPECT_FALSE(gate.takeRequest(t0 + 1100ms));
  EXPECT_FALSE(gate.takeRequest(t0 + 1299ms));
  EXPECT_TRUE(gate.takeRequest(t0 + 1300ms)) << "the answer was lost too: ask again";
  EXPECT_EQ(gate.requestsSent(), 2u);
  EXPECT_TRUE(gate.admit(true, ms(200), t0 + 1400ms));
  EXPECT_FALSE(gate.takeRequest(t0 + 2000ms));

  // A new gap soon after the last request waits out the interval.
  gate.onPacket(6, ms(233), true, t0 + 1450ms);
  gate.onPacket(9, ms(300), true, t0 + 1500ms);
  EXPECT_FALSE(gate.takeRequest(t0 + 1500ms));
  EXPECT_TRUE(gate.takeRequest(t0 + 1600ms));
}

TEST(KeyFrameGate, StartWithoutAKeyFrameAsksAfterTheGrace) {
  KeyFrameGate gate({.minRequestInterval = 300ms, .startGrace = 250ms, .stall = 1000ms});
  gate.onPacket(1, ms(0), false, t0);
  EXPECT_FALSE(gate.takeRequest(t0 + 249ms));
  EXPECT_TRUE(gate.takeRequest(t0 + 250ms));
}

// A large first key frame, paced over longer than the grace, is waited for;
// a first frame that ended without being let through, or a gap inside it,
// still asks.
TEST(KeyFrameGate, StartWaitsForAFirstFrameStillArriving) {
  const KeyFrameGate::Timing timing{.minRequestInterval = 300ms, .startGrace = 250ms, .stall = 1000ms};
  KeyFrameGate whole(timing);
  whole.onPacket(1, ms(0), true, t0);
  for (uint16_t i = 2; i <= 9; ++i) whole.onPacket(i, ms(0), false, t0 + (i - 1) * 50ms);  // the last at 400 ms
  EXPECT_FALSE(whole.takeRequest(t0 + 500ms)) << "its packets kept coming";
  EXPECT_TRUE(whole.admit(true, ms(0), t0 + 410ms));
  whole.onPacket(10, ms(33), true, t0 + 433ms);
  EXPECT_FALSE(whole.takeRequest(t0 + 700ms));

  KeyFrameGate delta(timing);
  delta.onPacket(1, ms(0), true, t0);
  delta.onPacket(2, ms(0), false, t0 + 100ms);
  EXPECT_FALSE(delta.admit(false, ms(0), t0 + 110ms));
  delta.onPacket(3, ms(33), true, t0 + 133ms);
  delta.onPacket(4, ms(66), true, t0 + 300ms);
  EXPECT_FALSE(delta.takeRequest(t0 + 349ms));
  EXPECT_TRUE(delta.takeRequest(t0 + 350ms)) << "the grace from the first frame's last packet";

  KeyFrameGate gap(timing);
  gap.onPacket(1, ms(0), true, t0);
  gap.onPacket(2, ms(0), false, t0 + 100ms);
  gap.onPacket(4, ms(0), false, t0 + 150ms);
  EXPECT_TRUE(gap.takeRequest(t0 + 150ms)) << "a gap asks at once";
}

TEST(KeyFrameGate, DecodingThatStallsWhilePacketsArriveAsksForAKeyFrame) {
  KeyFrameGate gate({.minRequestInterval = 300ms, .startGrace = 250ms, .stall = 1000ms});
  gate.onPacket(1, ms(0), true, t0);
  ASSERT_TRUE(gate.admit(true, ms(0), t0));
  gate.onDecoded(t0 + 10ms);
  uint16_t sequence = 2;
  for (auto at = 100ms; at <= 1000ms; at += 100ms) gate.onPacket(sequence++, ms(at.count()), true, t0 + at);
  EXPECT_FALSE(gate.waiting()) << "within the stall time";
  gate.onPacket(sequence++, ms(1100), true, t0 + 1100ms);
  EXPECT_TRUE(gate.waiting());
  EXPECT_TRUE(gate.takeRequest(t0 + 1100ms));
  // The key frame that ends the wait counts as progress until it is decoded.
  EXPECT_TRUE(gate.admit(true, ms(1200), t0 + 1200ms));
  gate.onPacket(sequence++, ms(1233), true, t0 + 1233ms);
  EXPECT_FALSE(gate.waiting());
}

struct FrameStartCase {
  const char* encoding;
  std::vector<uint8_t> payload;
  bool begins;
};

class RtpFrameStart : public ::testing::TestWithParam<FrameStartCase> {};

TEST_P(RtpFrameStart, ReadsThePayloadHeader) {
  const auto& c = GetParam();
  EXPECT_EQ(omvia_webrtc::rtpPayloadBeginsFrame(c.encoding, c.payload.data(), c.payload.size()), c.begins);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, RtpFrameStart,
    ::testing::Values(FrameStartCase{"H264", {0x65, 0x88}, true},          // IDR slice, the picture's first
                      FrameStartCase{"H264", {0x65, 0x48}, false},         // IDR slice, a later one
                      FrameStartCase{"H264", {0x41, 0x9a}, true},          // slice, the first
                      FrameStartCase{"H264", {0x67, 0x42}, true},          // sequence parameter set
                      FrameStartCase{"H264", {0x65}, false},               // slice, cut short
                      FrameStartCase{"H264", {0x78, 0x00, 0x10, 0x67, 0x42}, true},  // STAP-A, parameter sets first
                      FrameStartCase{"H264", {0x78, 0x00, 0x10, 0x65, 0x48}, false}, // STAP-A, a later slice
                      FrameStartCase{"H264", {0x7c, 0x85, 0x88}, true},    // FU-A, start of the first slice
                      FrameStartCase{"H264", {0x7c, 0x85, 0x40}, false},   // FU-A, start of a later slice
                      FrameStartCase{"H264", {0x7c, 0x05, 0x80}, false},   // FU-A, middle
                      FrameStartCase{"H264", {0x7c}, false},               // FU-A, cut short
                      FrameStartCase{"H265", {0x26, 0x01, 0xaf}, true},    // IDR, the first slice segment
                      FrameStartCase{"H265", {0x26, 0x01, 0x2f}, false},   // IDR, a later slice segment
                      FrameStartCase{"H265", {0x40, 0x01, 0x0c}, true},    // video parameter set
                      FrameStartCase{"H265", {0x62, 0x01, 0x93, 0xaf}, true},   // FU, start of the first segment
                      FrameStartCase{"H265", {0x62, 0x01, 0x93, 0x2f}, false},  // FU, start of a later segment
                      FrameStartCase{"H265", {0x62, 0x01, 0x13, 0xaf}, false},  // FU, middle
                      FrameStartCase{"VP8", {0x90, 0x80, 0x01}, true},     // S, partition 0
                      FrameStartCase{"VP8", {0x80, 0x80, 0x01}, false},    // continuation
                      FrameStartCase{"VP8", {0x11}, false},                // S, partition 1
                      FrameStartCase{"VP9", {0x90}, false},
                      FrameStartCase{"VP8", {}, false}));

}  // namespace
