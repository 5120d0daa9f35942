/*
 * Checks how an SDP offer becomes GStreamer receive caps, which payload types count as video, and
 * how a start bitrate is written into the offer's format lines. The fixture parses the same offer
 * text afresh for each test, and the tests pick m-lines by index: 0 is video with several codecs,
 * 1 is sound, 2 is video with VP9 alone and 3 is the data channel. Because the bitrate test edits
 * the parsed message in place, the fresh parse keeps its changes out of the other tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "answer_start_bitrate.h"
#include "offer_codecs.h"

namespace {

// Video m-line as a Chromium sender offers it: VP8 and H.264 with
// retransmission payloads, several header extensions.
const char* kOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103 35\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
    "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
    "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\n"
    "a=extmap:5 http://www.webrtc.org/experiments/rtp-hdrext/abs-capture-time\r\n"
    "a=sendonly\r\n"
    "a=msid:stream-a track-v\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 transport-cc\r\n"
    "a=rtcp-fb:96 nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "a=rtpmap:102 H264/90000\r\n"
    "a=rtcp-fb:102 transport-cc\r\n"
    "a=rtcp-fb:102 nack\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    "a=rtpmap:103 rtx/90000\r\n"
    "a=fmtp:103 apt=102\r\n"
    "a=rtpmap:35 AV1/90000\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 98\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:2\r\n"
    "a=rtpmap:98 VP9/90000\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:3\r\n";

class OfferCodecs : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    // The fatal check ends SetUp, and gtest then skips the test body, so no test reads a message
    // that failed to parse.
    ASSERT_EQ(gst_sdp_message_new_from_text(kOffer, &sdp_), GST_SDP_OK);
  }
  void TearDown() override { gst_sdp_message_free(sdp_); }
  // The pointer is borrowed from sdp_ and ends with TearDown. The index counts m-lines in order,
  // which in this offer equals their mid.
  const GstSDPMedia* media(guint i) const { return gst_sdp_message_get_media(sdp_, i); }
  GstSDPMessage* sdp_ = nullptr;
};

TEST_F(OfferCodecs, VideoKeepsDecodableCodecsWithFeedbackCongestionControlAndCaptureTimeExtensions) {
  EXPECT_EQ(omvia_webrtc::mediaKind(media(0)), "video");
  GstCaps* caps = omvia_webrtc::receiveCapsForOffer(media(0));
  ASSERT_NE(caps, nullptr);
  // Fatal, because the loop below reads structures 0 and 1 without checking that they exist.
  ASSERT_EQ(gst_caps_get_size(caps), 2u) << gst_caps_to_string(caps);  // VP8 and H264; rtx and AV1 left out
  const char* encodings[] = {"VP8", "H264"};
  const int payloads[] = {96, 102};
  // Position matters as well as content: the structures must follow the payload order of the
  // m-line, so 96 comes before 102.
  for (guint i = 0; i < 2; ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    EXPECT_TRUE(gst_structure_has_name(s, "application/x-rtp"));
    EXPECT_STREQ(gst_structure_get_string(s, "encoding-name"), encodings[i]);
    // Starting at -1 makes a missing or non-integer payload field fail the comparison, since the
    // getter leaves the value alone then.
    int payload = -1;
    gst_structure_get_int(s, "payload", &payload);
    EXPECT_EQ(payload, payloads[i]);
    // The number in the field name is the id from the offer's extmap line, so a kept extension
    // must keep the id the sender chose.
    EXPECT_STREQ(gst_structure_get_string(s, "extmap-3"),
                 "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01");
    EXPECT_STREQ(gst_structure_get_string(s, "extmap-4"), "urn:ietf:params:rtp-hdrext:sdes:mid");
    EXPECT_STREQ(gst_structure_get_string(s, "extmap-5"),
                 "http://www.webrtc.org/experiments/rtp-hdrext/abs-capture-time");
    // Ids 1 and 2 are the offer's toffset and abs-send-time, which must be dropped while ids 3 to
    // 5 stay.
    EXPECT_FALSE(gst_structure_has_field(s, "extmap-1"));
    EXPECT_FALSE(gst_structure_has_field(s, "extmap-2"));
    // Both codecs list plain nack and transport-cc in the offer. Only payload 96 lists nack pli,
    // so that one can't be checked in this shared loop.
    EXPECT_TRUE(gst_structure_has_field(s, "rtcp-fb-nack"));
    EXPECT_TRUE(gst_structure_has_field(s, "rtcp-fb-transport-cc"));
  }
  // The H.264 profile of the offer's format parameters carries over.
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 1), "profile"), "constrained-baseline");
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 1), "packetization-mode"), "1");
  // With two codecs in the caps, the answer comes from the first structure.
  EXPECT_EQ(omvia_webrtc::mimeTypeOfRtpCaps(caps), "video/VP8");
  gst_caps_unref(caps);
}

// The line offers 111 (opus) and 63 (red), and one structure must remain. The caps spell the
// encoding name in capitals although the offer has it in small letters, while the MIME type is in
// small letters.
TEST_F(OfferCodecs, AudioKeepsOpusOnly) {
  GstCaps* caps = omvia_webrtc::receiveCapsForOffer(media(1));
  ASSERT_NE(caps, nullptr);
  ASSERT_EQ(gst_caps_get_size(caps), 1u);
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name"), "OPUS");
  EXPECT_EQ(omvia_webrtc::mimeTypeOfRtpCaps(caps), "audio/opus");
  gst_caps_unref(caps);
}

TEST_F(OfferCodecs, NothingForUndecodableOrNonMediaLines) {
  // A video line with no usable codec gives null rather than empty caps, so there is nothing to
  // unref here.
  EXPECT_EQ(omvia_webrtc::receiveCapsForOffer(media(2)), nullptr);  // VP9 only
  EXPECT_EQ(omvia_webrtc::mediaKind(media(3)), "");
  EXPECT_EQ(omvia_webrtc::receiveCapsForOffer(media(3)), nullptr);
}

// The set joins the first m-line (96, 97, 102, 103, 35) with the third (98); 111 and 63 belong to
// sound and stay out.
TEST_F(OfferCodecs, VideoPayloadTypesAreThoseOfEveryVideoLine) {
  // Retransmission formats and codecs not decoded count too: the payload
  // type tells a video packet from a sound packet.
  EXPECT_EQ(omvia_webrtc::videoPayloadTypesOf(sdp_), (std::set<int>{96, 97, 102, 103, 35, 98}));
}

// The format parameter lines of one m-line, in order.
std::vector<std::string> fmtpLines(const GstSDPMedia* media) {
  std::vector<std::string> lines;
  for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
    const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
    // The value of an fmtp attribute starts with its payload type, as in "97 apt=96". It is copied
    // into a string, so the result doesn't depend on the message staying unchanged.
    if (g_strcmp0(attribute->key, "fmtp") == 0) lines.emplace_back(attribute->value);
  }
  return lines;
}

TEST_F(OfferCodecs, StartBitrateGoesToEveryVideoCodecOnce) {
  omvia_webrtc::addVideoStartBitrate(sdp_, 2500);
  // Payload 102 already has a format line, which is extended in place after a semicolon. Payloads
  // 96 and 35 have none, so each gets a new line behind the existing ones, in m-line order.
  // Repeating the call must neither append the parameter again nor add further lines.
  omvia_webrtc::addVideoStartBitrate(sdp_, 2500);  // a second pass changes nothing
  // VP8 had no parameters; H.264 keeps its own; rtx is left alone.
  EXPECT_EQ(fmtpLines(media(0)),
            (std::vector<std::string>{"97 apt=96",
                                      "102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f;"
                                      "x-google-start-bitrate=2500",
                                      "103 apt=102", "96 x-google-start-bitrate=2500",
                                      "35 x-google-start-bitrate=2500"}));
  // Sound and other media are not touched.
  EXPECT_EQ(fmtpLines(media(1)), (std::vector<std::string>{"111 minptime=10;useinbandfec=1"}));
  EXPECT_EQ(fmtpLines(media(2)), (std::vector<std::string>{"98 x-google-start-bitrate=2500"}));
  EXPECT_TRUE(fmtpLines(media(3)).empty());
}

}  // namespace
