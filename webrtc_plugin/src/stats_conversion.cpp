/*
 * Turns a GStreamer statistics structure into a flat list of StatsReport and then corrects that
 * list with what is known from elsewhere. reportsFromStructure walks the structure with addReport,
 * which renames fields with camelCase and converts their values with convert. setKindsBySsrc and
 * addReceivedVideo then edit the same list in place, finding inbound reports by their SSRC, so
 * they need the converted "ssrc" and "codecId" keys.
 */
#include "stats_conversion.h"

#include <gst/webrtc/webrtc.h>

#include <cctype>
#include <optional>

namespace omvia_webrtc {

namespace {

// Switches on the fundamental type, so that a registered enum type lands in the G_TYPE_ENUM case.
// Integers of each width become int64_t, which is the one integer type intValue looks for. An
// empty result tells addReport to leave the field out.
std::optional<engine::Value> convert(const GValue* value) {
  GType type = G_VALUE_TYPE(value);
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN: return engine::Value(bool(g_value_get_boolean(value)));
    case G_TYPE_INT: return engine::Value(int64_t(g_value_get_int(value)));
    case G_TYPE_UINT: return engine::Value(int64_t(g_value_get_uint(value)));
    case G_TYPE_INT64: return engine::Value(int64_t(g_value_get_int64(value)));
    case G_TYPE_UINT64: return engine::Value(int64_t(g_value_get_uint64(value)));
    case G_TYPE_LONG: return engine::Value(int64_t(g_value_get_long(value)));
    case G_TYPE_ULONG: return engine::Value(int64_t(g_value_get_ulong(value)));
    case G_TYPE_DOUBLE: return engine::Value(g_value_get_double(value));
    case G_TYPE_FLOAT: return engine::Value(double(g_value_get_float(value)));
    case G_TYPE_STRING: {
      const gchar* s = g_value_get_string(value);
      return s != nullptr ? std::optional<engine::Value>(engine::Value(s)) : std::nullopt;
    }
    case G_TYPE_ENUM: {
      // The class reference keeps the enum's table loaded while the entry is looked up. The value
      // is reported by its nick, and a number without an entry is left out.
      GEnumClass* klass = G_ENUM_CLASS(g_type_class_ref(type));
      GEnumValue* entry = g_enum_get_value(klass, g_value_get_enum(value));
      std::optional<engine::Value> result;
      if (entry != nullptr) result = engine::Value(entry->value_nick);
      g_type_class_unref(klass);
      return result;
    }
    default: return std::nullopt;  // nested structures of the RTP session are not reported
  }
}

const char* typeName(GstWebRTCStatsType type) {
  switch (type) {
    case GST_WEBRTC_STATS_CODEC: return "codec";
    case GST_WEBRTC_STATS_INBOUND_RTP: return "inbound-rtp";
    case GST_WEBRTC_STATS_OUTBOUND_RTP: return "outbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_INBOUND_RTP: return "remote-inbound-rtp";
    case GST_WEBRTC_STATS_REMOTE_OUTBOUND_RTP: return "remote-outbound-rtp";
    case GST_WEBRTC_STATS_CSRC: return "csrc";
    case GST_WEBRTC_STATS_PEER_CONNECTION: return "peer-connection";
    case GST_WEBRTC_STATS_DATA_CHANNEL: return "data-channel";
    case GST_WEBRTC_STATS_STREAM: return "stream";
    case GST_WEBRTC_STATS_TRANSPORT: return "transport";
    case GST_WEBRTC_STATS_CANDIDATE_PAIR: return "candidate-pair";
    case GST_WEBRTC_STATS_LOCAL_CANDIDATE: return "local-candidate";
    case GST_WEBRTC_STATS_REMOTE_CANDIDATE: return "remote-candidate";
    case GST_WEBRTC_STATS_CERTIFICATE: return "certificate";
  }
  // Reached by a value outside the cases above; the report is kept under this name instead of
  // being dropped.
  return "unknown";
}

// Called by gst_structure_foreach for each field, with the report list in data. It returns TRUE
// even for a field it skips, because FALSE would end the walk and lose the reports after it. A
// field counts as a report when it holds a structure with a "type" of the WebRTC enum, and the
// field's name becomes the report's id.
gboolean addReport(GQuark field, const GValue* value, gpointer data) {
  if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
  const GstStructure* s = gst_value_get_structure(value);
  GstWebRTCStatsType type{};
  if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return TRUE;
  StatsReport report;
  report.id = g_quark_to_string(field);
  report.type = typeName(type);
  for (int i = 0; i < gst_structure_n_fields(s); ++i) {
    const gchar* name = gst_structure_nth_field_name(s, i);
    // The type is already held in report.type, so it is not repeated among the values.
    if (g_strcmp0(name, "type") == 0) continue;
    if (auto converted = convert(gst_structure_get_value(s, name))) report.values[camelCase(name)] = *converted;
  }
  static_cast<std::vector<StatsReport>*>(data)->push_back(std::move(report));
  return TRUE;
}

// A missing key and a value that is no integer give the same empty result, so callers need a
// single check.
std::optional<int64_t> intValue(const StatsReport& report, const std::string& key) {
  auto it = report.values.find(key);
  if (it == report.values.end()) return std::nullopt;
  if (auto v = it->second.tryAs<int64_t>()) return *v;
  return std::nullopt;
}

std::string stringValue(const StatsReport& report, const std::string& key) {
  auto it = report.values.find(key);
  if (it == report.values.end()) return {};
  if (auto v = it->second.tryAs<std::string>()) return *v;
  return {};
}

}  // namespace

// Drops '-' and '_' and capitalises the letter after them: "bytes-received" becomes
// "bytesReceived". A leading separator does not capitalise, since result is still empty then, so
// "-id" gives "id". Letters elsewhere keep their case.
std::string camelCase(const std::string& name) {
  std::string result;
  bool upper = false;
  for (char c : name) {
    if (c == '-' || c == '_') {
      upper = !result.empty();
      continue;
    }
    result += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return result;
}

// A null structure gives an empty list.
std::vector<StatsReport> reportsFromStructure(const GstStructure* stats) {
  std::vector<StatsReport> reports;
  if (stats != nullptr) gst_structure_foreach(stats, addReport, &reports);
  return reports;
}

// Overwrites the kind of inbound reports whose SSRC is a key of kinds; a report without an SSRC,
// or with one not in the map, stays as it was.
void setKindsBySsrc(std::vector<StatsReport>& reports, const std::map<uint32_t, std::string>& kinds) {
  for (auto& report : reports) {
    if (report.type != "inbound-rtp") continue;
    auto ssrc = intValue(report, "ssrc");
    if (!ssrc) continue;
    auto kind = kinds.find(uint32_t(*ssrc));
    if (kind == kinds.end()) continue;
    report.values["kind"] = engine::Value(kind->second);
    report.values["mediaType"] = engine::Value(kind->second);
  }
}

// Merges what the receiver measured itself into the track's inbound report and its codec report,
// adding whichever is absent. At most one of each is appended, which is why room for two is
// reserved before any pointer into the list is taken.
void addReceivedVideo(std::vector<StatsReport>& reports, const ReceivedVideo& video, int videoPayloadType) {
  reports.reserve(reports.size() + 2);  // keeps the pointers below valid while reports are added
  auto codecOf = [&](const StatsReport& inbound) -> StatsReport* {
    std::string codecId = stringValue(inbound, "codecId");
    for (auto& r : reports) {
      if (r.type == "codec" && r.id == codecId) return &r;
    }
    return nullptr;
  };
  // The inbound report of this track has the SSRC of its packets (webrtcbin
  // 1.22 may report the wrong kind, so the kind is not trusted).
  StatsReport* inbound = nullptr;
  for (auto& r : reports) {
    // An SSRC of 0 counts as not yet known and matches no report. A report without an SSRC does
    // not match either, as an empty optional differs from any number.
    if (r.type == "inbound-rtp" && video.decoded.ssrc != 0 && intValue(r, "ssrc") == int64_t(video.decoded.ssrc)) {
      inbound = &r;
      break;
    }
  }
  if (inbound == nullptr) {
    StatsReport report;
    report.id = "inbound-rtp-video-" + video.trackId;
    report.type = "inbound-rtp";
    reports.push_back(std::move(report));
    inbound = &reports.back();
  }
  inbound->values["kind"] = engine::Value("video");
  inbound->values["mediaType"] = engine::Value("video");
  inbound->values["trackIdentifier"] = engine::Value(video.trackId);
  inbound->values["framesDecoded"] = engine::Value(int64_t(video.decoded.framesDecoded));
  inbound->values["pliCount"] = engine::Value(int64_t(video.keyFrameRequests));
  // The session's own byte count takes precedence; the receiver's count only fills a gap.
  if (!inbound->values.count("bytesReceived") && video.decoded.bytesReceived > 0) {
    inbound->values["bytesReceived"] = engine::Value(int64_t(video.decoded.bytesReceived));
  }
  // Until a frame is decoded, rate and size are left out instead of being reported as zeros.
  if (video.decoded.framesDecoded > 0) {
    inbound->values["framesPerSecond"] = engine::Value(video.decoded.framesPerSecond);
    inbound->values["frameWidth"] = engine::Value(int64_t(video.decoded.width));
    inbound->values["frameHeight"] = engine::Value(int64_t(video.decoded.height));
  }
  if (video.mimeType.empty()) return;
  StatsReport* codec = codecOf(*inbound);
  // Either the inbound report names no codec or the named one is not in the list, so a codec
  // report is made and linked through codecId. The payload type is set only here; a codec report
  // that was found keeps its own.
  if (codec == nullptr) {
    StatsReport report;
    report.id = "codec-video-" + video.trackId;
    report.type = "codec";
    report.values["payloadType"] = engine::Value(int64_t(videoPayloadType));
    // The id must be read before the report is moved into the list. The push does not reallocate,
    // thanks to the reserve, so inbound stays valid.
    inbound->values["codecId"] = engine::Value(report.id);
    reports.push_back(std::move(report));
    codec = &reports.back();
  }
  codec->values["mimeType"] = engine::Value(video.mimeType);
}

}  // namespace omvia_webrtc
