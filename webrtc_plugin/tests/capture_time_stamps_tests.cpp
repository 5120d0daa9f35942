/*
 * Checks capture times carried in an RTP header extension, from the parts up to the whole path.
 * The first tests cover what is read from the session description, how a time is carried over to
 * packets without one, and how a single packet is parsed. The last ones push packets through a
 * real jitter buffer and read the stamps on the far side. The helpers that build descriptions and
 * packets serve both levels, and the expected times derive from one instant written in two units.
 */
#include "capture_time_stamps.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using omvia_webrtc::CaptureClock;
using omvia_webrtc::CaptureTimeFormat;

constexpr uint64_t kSecond = 1'000'000'000ULL;
// 3,900,000,000.5 s after the NTP epoch (a day in 2023) as UQ32.32 and in
// nanoseconds.
constexpr uint64_t kNtp = (3'900'000'000ULL << 32) | 0x80000000ULL;
// The low word 0x80000000 is half of 2^32, so the fraction becomes 500,000,000 ns. The whole
// value, about 3.9e18, still fits in 64 bits.
constexpr uint64_t kNtpNs = 3'900'000'000ULL * kSecond + kSecond / 2;

// Builds an offer with one video and one audio section. Each extmap argument is pasted in as
// complete lines, so it must be empty or end in \r\n.
std::string Offer(const std::string& videoExtmap, const std::string& audioExtmap) {
  return "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\n" +
         videoExtmap +
         "a=rtpmap:96 VP8/90000\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\n" +
         audioExtmap + "a=rtpmap:111 opus/48000/2\r\n";
}

// A failed ASSERT leaves just this helper, and the calling test goes on with the format unchanged.
// The message is freed on return, so the format must not keep pointers into it.
void Set(CaptureTimeFormat& format, const std::string& sdpText) {
  GstSDPMessage* sdp = nullptr;
  ASSERT_EQ(gst_sdp_message_new_from_text(sdpText.c_str(), &sdp), GST_SDP_OK);
  format.set(sdp);
  gst_sdp_message_free(sdp);
}

const std::string kUri = omvia_webrtc::kCaptureTimeExtensionUri;

TEST(CaptureTimeFormat, FindsTheExtensionIdAndEachPayloadTypesClockRate) {
  struct Case {
    const char* what;
    std::string video, audio;
    int id;
  };
  // An id of 0 stands for "not offered". The longer URI would yield 9 if the comparison looked at
  // the prefix alone.
  const Case cases[] = {
      {"on the video line", "a=extmap:5 " + kUri + "\r\n", "", 5},
      {"with a direction", "a=extmap:7/sendonly " + kUri + "\r\n", "", 7},
      {"on the audio line only", "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\n", "a=extmap:12 " + kUri + "\r\n", 12},
      {"a longer uri that starts the same", "a=extmap:9 " + kUri + "-v2\r\n", "", 0},
      {"not offered", "a=extmap:3 urn:ietf:params:rtp-hdrext:sdes:mid\r\n", "", 0},
  };
  for (const Case& c : cases) {
    CaptureTimeFormat format;
    Set(format, Offer(c.video, c.audio));
    EXPECT_EQ(format.extensionId(), c.id) << c.what;
    EXPECT_EQ(format.clockRate(96), 90000) << c.what;
    EXPECT_EQ(format.clockRate(97), 90000) << c.what;
    EXPECT_EQ(format.clockRate(111), 48000) << c.what;
    // Payload type 42 does not appear in the offer, and an unknown type gives rate 0, the value
    // the clock test below feeds in as "unknown clock rate".
    EXPECT_EQ(format.clockRate(42), 0) << c.what;
  }
  // A later description without the extension turns it off.
  CaptureTimeFormat format;
  Set(format, Offer("a=extmap:5 " + kUri + "\r\n", ""));
  Set(format, Offer("", ""));
  EXPECT_EQ(format.extensionId(), 0);
}

TEST(CaptureClock, FollowsTheRtpTimeBetweenStampedPackets) {
  struct Step {
    const char* what;
    uint32_t rtpTime;
    int clockRate;
    std::optional<uint64_t> stamped;
    std::optional<uint64_t> expected;
  };
  // The steps start 4096 ticks before the 32-bit RTP time wraps. Adding 90000 gives 85904 after
  // the wrap, still one second later at 90 kHz; 900 ticks back must count as minus 10 ms, not as a
  // huge step forward. In the last step 960 ticks at 48 kHz make 20 ms.
  const Step steps[] = {
      {"before any stamped packet", 1000, 90000, std::nullopt, std::nullopt},
      {"stamped", 0xFFFFF000u, 90000, kNtpNs, kNtpNs},
      {"one second later", 0xFFFFF000u + 90000u, 90000, std::nullopt, kNtpNs + kSecond},
      {"reordered, 10 ms earlier", 0xFFFFF000u - 900u, 90000, std::nullopt, kNtpNs - kSecond / 100},
      {"unknown clock rate", 0xFFFFF000u + 90u, 0, std::nullopt, std::nullopt},
      {"stamped again, the RTP time wrapped", 0x10u, 90000, kNtpNs + 3 * kSecond, kNtpNs + 3 * kSecond},
      {"20 ms of sound later", 0x10u + 960u, 48000, std::nullopt, kNtpNs + 3 * kSecond + kSecond / 50},
  };
  // One clock runs through all steps, so their order matters: each unstamped step is measured from
  // the latest stamped one.
  CaptureClock clock;
  for (const Step& s : steps) EXPECT_EQ(clock.captureTimeOf(s.rtpTime, s.clockRate, s.stamped), s.expected) << s.what;
}

// An RTP packet of payload type 96 carrying `extension` as extension `id`
// (one-byte header form unless `twoBytes`).
GstBuffer* Packet(uint16_t seq, uint32_t rtpTime, int id, const std::vector<uint8_t>& extension, bool twoBytes = false) {
  // Tests without the fixture reach GStreamer through here first; further calls have no effect.
  gst_init(nullptr, nullptr);
  GstBuffer* buffer = gst_rtp_buffer_new_allocate(4, 0, 0);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp);
  gst_rtp_buffer_set_payload_type(&rtp, 96);
  gst_rtp_buffer_set_seq(&rtp, seq);
  gst_rtp_buffer_set_timestamp(&rtp, rtpTime);
  gst_rtp_buffer_set_ssrc(&rtp, 0x1234);
  // With empty data no header extension is written at all and the id is ignored, which is why
  // callers may pass 0.
  if (!extension.empty()) {
    if (twoBytes) {
      gst_rtp_buffer_add_extension_twobytes_header(&rtp, 0, guint8(id), extension.data(), guint(extension.size()));
    } else {
      // The one-byte form holds at most 16 bytes of data, which the time followed by the clock
      // offset fills exactly.
      gst_rtp_buffer_add_extension_onebyte_header(&rtp, guint8(id), extension.data(), guint(extension.size()));
    }
  }
  gst_rtp_buffer_unmap(&rtp);
  return buffer;
}

std::vector<uint8_t> BigEndian(uint64_t value) {
  std::vector<uint8_t> bytes(8);
  // The first byte is shifted down by 56 bits and the last by 0, giving network byte order on any
  // host.
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (56 - 8 * i));
  return bytes;
}

TEST(CaptureTimeOf, ReadsEitherHeaderFormAndRefusesOtherSizes) {
  std::vector<uint8_t> withOffset = BigEndian(kNtp);
  // An offset of one second in the same 32.32 format. The expected time stays kNtpNs, so a reader
  // that added the offset would fail.
  const std::vector<uint8_t> offset = BigEndian(0x0000000100000000ULL);
  withOffset.insert(withOffset.end(), offset.begin(), offset.end());
  struct Case {
    const char* what;
    int writtenId;
    std::vector<uint8_t> extension;
    bool twoBytes;
    std::optional<uint64_t> expected;
  };
  const Case cases[] = {
      {"one-byte header", 5, BigEndian(kNtp), false, kNtpNs},
      {"with the capture clock's offset", 5, withOffset, false, kNtpNs},
      {"two-byte header", 5, BigEndian(kNtp), true, kNtpNs},
      {"another extension's id", 6, BigEndian(kNtp), false, std::nullopt},
      {"four bytes", 5, {1, 2, 3, 4}, false, std::nullopt},
      {"no extension", 5, {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    GstBuffer* buffer = Packet(1, 0, c.writtenId, c.extension, c.twoBytes);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    ASSERT_TRUE(gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp));
    // The reader is asked for id 5 in each case, so the packet written with id 6 must give nothing
    // even though its data is well formed.
    EXPECT_EQ(omvia_webrtc::captureTimeOf(&rtp, 5), c.expected) << c.what;
    gst_rtp_buffer_unmap(&rtp);
    gst_buffer_unref(buffer);
  }
}

// A jitter buffer between an application source and sink, stamping.
class StampedJitterBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    // With sync=false the sink hands packets over as they arrive instead of holding them for their
    // play time.
    pipeline_ = gst_parse_launch(
        "appsrc name=src is-live=true do-timestamp=true format=time "
        "caps=application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96 "
        "! rtpjitterbuffer name=jitter latency=20 ! appsink name=sink sync=false",
        nullptr);
    ASSERT_NE(pipeline_, nullptr);
    // Each lookup returns a reference of its own, which TearDown gives back besides the
    // pipeline's.
    src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    jitter_ = gst_bin_get_by_name(GST_BIN(pipeline_), "jitter");
  }
  void TearDown() override {
    // Elements must be back in the NULL state, their streaming threads stopped, before the last
    // reference goes.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(src_);
    gst_object_unref(sink_);
    gst_object_unref(jitter_);
    gst_object_unref(pipeline_);
  }
  void Start(const std::string& sdp) {
    auto format = std::make_shared<CaptureTimeFormat>();
    Set(*format, sdp);
    // Installed before the pipeline plays, so the first packet leaving is covered too.
    omvia_webrtc::stampCaptureTimesLeaving(jitter_, format);
    ASSERT_NE(gst_element_set_state(pipeline_, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  }
  // The push takes over the buffer, so a caller must finish changing it beforehand and must not
  // unref it.
  void Push(GstBuffer* buffer) { ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src_), buffer), GST_FLOW_OK); }
  // The capture time the next packet out carries; none when it has none.
  // A packet carries one at most.
  std::optional<uint64_t> NextStamp() {
    // The time limit turns a lost packet into a failure instead of a hang. The EXPECT records it,
    // so the empty result cannot pass for an unstamped packet.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 5 * GST_SECOND);
    EXPECT_NE(sample, nullptr) << "no packet left the jitter buffer";
    if (sample == nullptr) return std::nullopt;
    std::optional<uint64_t> stamp;
    gpointer state = nullptr;
    GstCaps* ntp = gst_caps_from_string("timestamp/x-ntp");
    // Goes on after the first match so that a second stamp on the same packet is noticed.
    while (GstMeta* meta = gst_buffer_iterate_meta_filtered(gst_sample_get_buffer(sample), &state,
                                                            GST_REFERENCE_TIMESTAMP_META_API_TYPE)) {
      const auto* reference = reinterpret_cast<GstReferenceTimestampMeta*>(meta);
      EXPECT_TRUE(gst_caps_is_equal(reference->reference, ntp));
      EXPECT_FALSE(stamp) << "stamped twice";
      stamp = reference->timestamp;
    }
    gst_caps_unref(ntp);
    gst_sample_unref(sample);
    return stamp;
  }

  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
  GstElement* sink_ = nullptr;
  GstElement* jitter_ = nullptr;
};

TEST_F(StampedJitterBuffer, PacketsLeaveWithTheirCaptureTimeUnlessTheSessionStampedThem) {
  Start(Offer("a=extmap:5 " + kUri + "\r\n", ""));
  Push(Packet(100, 1000, 5, BigEndian(kNtp)));
  // 9000 ticks at 90 kHz are the 100 ms expected below as kSecond / 10.
  Push(Packet(101, 1000 + 9000, 0, {}));  // 100 ms later, not stamped by the sender
  // Stamped from the sender's reports by the RTP session: left as it is.
  GstBuffer* reported = Packet(102, 1000 + 18000, 0, {});
  GstCaps* ntp = gst_caps_from_string("timestamp/x-ntp");
  gst_buffer_add_reference_timestamp_meta(reported, ntp, 42, GST_CLOCK_TIME_NONE);
  gst_caps_unref(ntp);
  Push(reported);
  EXPECT_EQ(NextStamp(), kNtpNs);
  EXPECT_EQ(NextStamp(), kNtpNs + kSecond / 10);
  // Carrying the first stamp forward over 18000 ticks would give kNtpNs plus 200 ms; 42 shows that
  // the existing stamp was neither replaced nor joined by another.
  EXPECT_EQ(NextStamp(), 42u);
}

TEST_F(StampedJitterBuffer, NothingIsStampedWhenTheExtensionWasNotNegotiated) {
  Start(Offer("", ""));
  // The packet does carry a well-formed time under id 5, but the offer maps no id to the
  // extension, so it must be ignored.
  Push(Packet(100, 1000, 5, BigEndian(kNtp)));
  Push(Packet(101, 10000, 0, {}));
  EXPECT_EQ(NextStamp(), std::nullopt);
  EXPECT_EQ(NextStamp(), std::nullopt);
}

}  // namespace
