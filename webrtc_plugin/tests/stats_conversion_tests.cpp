/*
 * Checks how WebRTC statistics held in GStreamer structures become StatsReport entries, each with
 * an id, a type and a map of named values. One test converts a nested GstStructure, so it covers
 * naming, number types and ownership. The later ones build report lists by hand and let
 * addReceivedVideo or setKindsBySsrc change them in place, then look at which entries were filled,
 * corrected, added or left alone.
 */
#include <gtest/gtest.h>
#include <gst/webrtc/webrtc.h>

#include "stats_conversion.h"

namespace {

using omvia_webrtc::StatsReport;
using engine::Value;

// Returns the first match, or null when no report has that type. The pointer refers to an element
// of the caller's vector, so it is good only while that vector lives and isn't resized.
const StatsReport* byType(const std::vector<StatsReport>& reports, const std::string& type) {
  for (const auto& r : reports) {
    if (r.type == type) return &r;
  }
  return nullptr;
}

TEST(StatsConversion, CamelCasesGStreamerNames) {
  EXPECT_EQ(omvia_webrtc::camelCase("bytes-received"), "bytesReceived");
  EXPECT_EQ(omvia_webrtc::camelCase("codec-id"), "codecId");
  EXPECT_EQ(omvia_webrtc::camelCase("jitter"), "jitter");
  EXPECT_EQ(omvia_webrtc::camelCase("local-candidate-id"), "localCandidateId");
}

TEST(StatsConversion, TurnsTheStatsStructureIntoReports) {
  // GStreamer must be initialised before structures are built; calling this again in another test
  // of the same process does no harm.
  gst_init(nullptr, nullptr);
  GstStructure* codec = gst_structure_new("application/x-webrtc-stats", "type", GST_TYPE_WEBRTC_STATS_TYPE,
                                          GST_WEBRTC_STATS_CODEC, "id", G_TYPE_STRING, "codec-1", "payload-type",
                                          G_TYPE_UINT, 96u, "clock-rate", G_TYPE_UINT, 90000u, nullptr);
  // This structure has no "id" field, unlike the codec one, so its report can only be named after
  // the field that holds it in the outer structure. The guint64 and gint64 casts matter because
  // variadic arguments are read at the width the GType states.
  GstStructure* inbound = gst_structure_new(
      "application/x-webrtc-stats", "type", GST_TYPE_WEBRTC_STATS_TYPE, GST_WEBRTC_STATS_INBOUND_RTP, "codec-id",
      G_TYPE_STRING, "codec-1", "bytes-received", G_TYPE_UINT64, guint64(123456), "jitter", G_TYPE_DOUBLE, 0.004,
      "packets-lost", G_TYPE_INT64, gint64(3), nullptr);
  // Setting a GST_TYPE_STRUCTURE field copies the structure, so codec and inbound still belong to
  // the test and are freed separately below. The integer field is there to be skipped: three
  // fields go in, two reports come out.
  GstStructure* all = gst_structure_new("application/x-webrtc-stats", "codec-1", GST_TYPE_STRUCTURE, codec,
                                        "inbound-1", GST_TYPE_STRUCTURE, inbound, "not-a-report", G_TYPE_INT, 5,
                                        nullptr);
  auto reports = omvia_webrtc::reportsFromStructure(all);
  // Freed before the first check, so the reports must hold their own copies of strings and
  // numbers.
  gst_structure_free(all);
  gst_structure_free(codec);
  gst_structure_free(inbound);

  ASSERT_EQ(reports.size(), 2u);
  const StatsReport* in = byType(reports, "inbound-rtp");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->id, "inbound-1");
  // Integers of differing width and sign all arrive as int64_t: the guint64 here, the gint64
  // packet count, and the guint payload type below.
  EXPECT_EQ(in->values.at("bytesReceived"), Value(int64_t(123456)));
  EXPECT_EQ(in->values.at("packetsLost"), Value(int64_t(3)));
  EXPECT_EQ(in->values.at("jitter"), Value(0.004));
  EXPECT_EQ(in->values.at("codecId"), Value("codec-1"));
  // The type moves into the report's own member and must not be repeated among the values.
  EXPECT_EQ(in->values.count("type"), 0u);
  EXPECT_EQ(byType(reports, "codec")->values.at("payloadType"), Value(int64_t(96)));
}

TEST(StatsConversion, ReceivedVideoFillsTheInboundReportOfItsPayloadType) {
  // The checks below use positions in this list: 0 and 1 are the codecs, 2 and 3 the inbound
  // reports.
  std::vector<StatsReport> reports{
      {"codec-audio", "codec", {{"payloadType", Value(int64_t(111))}}},
      {"codec-video", "codec", {{"payloadType", Value(int64_t(96))}}},
      // webrtcbin 1.22 may call a video stream audio: the SSRC decides.
      {"in-audio", "inbound-rtp",
       {{"codecId", Value("codec-audio")}, {"bytesReceived", Value(int64_t(10))}, {"ssrc", Value(int64_t(11))},
        {"kind", Value("audio")}}},
      {"in-video", "inbound-rtp",
       {{"codecId", Value("codec-video")}, {"bytesReceived", Value(int64_t(99))}, {"ssrc", Value(int64_t(22))},
        {"kind", Value("audio")}}},
  };
  omvia_webrtc::ReceivedVideo video{{22, 5000, 300, 29.0, 1280, 720}, "video/VP8", "track-v", 4};
  // Payload type 96 belongs to codec-video, which in-video names as its codec; in-video also
  // carries the video's SSRC, 22. Both point to reports[3], so nothing is appended and the size
  // stays 4.
  omvia_webrtc::addReceivedVideo(reports, video, 96);
  ASSERT_EQ(reports.size(), 4u);
  const auto& in = reports[3].values;
  EXPECT_EQ(in.at("kind"), Value("video"));
  EXPECT_EQ(in.at("framesPerSecond"), Value(29.0));
  EXPECT_EQ(in.at("frameWidth"), Value(int64_t(1280)));
  EXPECT_EQ(in.at("frameHeight"), Value(int64_t(720)));
  EXPECT_EQ(in.at("pliCount"), Value(int64_t(4))) << "the key frame requests sent";
  // The video brings its own count of 5000, but a count already in the report is kept.
  EXPECT_EQ(in.at("bytesReceived"), Value(int64_t(99))) << "webrtcbin's own count wins";
  EXPECT_EQ(reports[1].values.at("mimeType"), Value("video/VP8"));
  EXPECT_EQ(reports[2].values.at("kind"), Value("audio"));
  EXPECT_EQ(reports[0].values.count("mimeType"), 0u);
}

TEST(StatsConversion, KindsComeFromTheSsrcOfThePacketsReceived) {
  std::vector<StatsReport> reports{
      {"a", "inbound-rtp", {{"ssrc", Value(int64_t(11))}, {"kind", Value("video")}}},
      {"v", "inbound-rtp", {{"ssrc", Value(int64_t(22))}, {"kind", Value("audio")}}},
      {"unknown", "inbound-rtp", {{"ssrc", Value(int64_t(33))}, {"kind", Value("video")}}},
      {"out", "outbound-rtp", {{"ssrc", Value(int64_t(11))}}},
  };
  // SSRC 11 maps to audio and 22 to video, the reverse of what the first two reports claim, so
  // both must be overwritten; 33 is left out of the map on purpose.
  omvia_webrtc::setKindsBySsrc(reports, {{11u, "audio"}, {22u, "video"}});
  EXPECT_EQ(reports[0].values.at("kind"), Value("audio"));
  // mediaType was absent before, so it is written along with kind.
  EXPECT_EQ(reports[0].values.at("mediaType"), Value("audio"));
  EXPECT_EQ(reports[1].values.at("kind"), Value("video"));
  EXPECT_EQ(reports[2].values.at("kind"), Value("video")) << "an unknown SSRC keeps what webrtcbin said";
  // The outbound report has the mapped SSRC 11 yet gains no kind: only inbound reports are touched
  // here.
  EXPECT_EQ(reports[3].values.count("kind"), 0u);
}

TEST(StatsConversion, ReceivedVideoWithoutReportsOfItsOwnGetsThemMade) {
  std::vector<StatsReport> reports;
  // With an empty list there is no codec for payload type 102, so a codec report and an inbound
  // one are both created. The zeros stand for a stream that has not yet been measured.
  omvia_webrtc::addReceivedVideo(reports, {{0, 0, 0, 0, 0, 0}, "video/H264", "t"}, 102);
  const StatsReport* in = byType(reports, "inbound-rtp");
  const StatsReport* codec = byType(reports, "codec");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(codec, nullptr);
  // The new inbound report must point at the new codec report, whatever id that one was given.
  EXPECT_EQ(in->values.at("codecId"), Value(codec->id));
  EXPECT_EQ(codec->values.at("mimeType"), Value("video/H264"));
  EXPECT_EQ(in->values.count("frameWidth"), 0u) << "no size before the first decoded frame";
  // A zero count is left out rather than reported as 0.
  EXPECT_EQ(in->values.count("bytesReceived"), 0u);

  // A fresh list makes the inbound report new again; with no earlier count to prefer, the video's
  // own 4321 bytes are used.
  std::vector<StatsReport> withoutOwnReport;
  omvia_webrtc::addReceivedVideo(withoutOwnReport, {{5, 4321, 10, 30.0, 640, 480}, "video/H264", "t"}, 102);
  EXPECT_EQ(byType(withoutOwnReport, "inbound-rtp")->values.at("bytesReceived"), Value(int64_t(4321)));
}

}  // namespace
