/*
 * Condenses a list of WebRTC statistics reports into one LinkStats. One pass over the reports
 * picks a round-trip time and the best video inbound report; the picture fields are then filled
 * from that report, and its codecId is followed to the codec's own report. Missing or unreadable
 * values leave a field empty, except packetsLost, which becomes 0. The meter_ member outlives each
 * call and receives the byte count together with a clock reading.
 */
#include "stats_reader.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>

namespace feedwire {

namespace {

using Values = std::map<std::string, engine::Value>;

// A number, or a string holding a number.
std::optional<double> number(const Values& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  const engine::Value& v = it->second;
  if (auto d = v.tryAs<double>()) return *d;
  if (auto i = v.tryAs<int64_t>()) return double(*i);
  if (auto i = v.tryAs<int32_t>()) return double(*i);
  if (auto s = v.tryAs<std::string>()) {
    const char* begin = s->c_str();
    char* end = nullptr;
    double parsed = std::strtod(begin, &end);
    // The whole string has to be a finite number: "12.5" passes, while "12ms", "nan" and an empty
    // string count as no value.
    if (end != begin && *end == '\0' && std::isfinite(parsed)) return parsed;
  }
  return std::nullopt;
}

std::optional<int64_t> integer(const Values& values, const std::string& key) {
  auto n = number(values, key);
  if (!n) return std::nullopt;
  return int64_t(std::trunc(*n));
}

// The pointer leads into the map itself, so it is valid only as long as the report. It is null for
// a missing key or a value that is not a string.
const std::string* text(const Values& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? nullptr : it->second.tryAs<std::string>();
}

bool isTrue(const Values& values, const std::string& key) {
  auto it = values.find(key);
  if (it == values.end()) return false;
  if (auto b = it->second.tryAs<bool>()) return *b;
  if (auto s = it->second.tryAs<std::string>()) return *s == "true";
  return false;
}

// How surely a video inbound report describes the picture's own stream: a
// sender that retransmits has a second one for its retransmission stream,
// whose few bytes are no measure of the picture. The report of the decoded
// track wins, then one with decoded frames, then the one with more bytes.
std::tuple<bool, bool, int64_t> mediaRank(const omvia_webrtc::StatsReport& report) {
  const Values& v = report.values;
  // Tuples compare from left to right, so a report with a trackIdentifier and 10 bytes beats one
  // without it and 9000. A missing byte count ranks as -1, below a reported 0.
  return {v.count("trackIdentifier") > 0, v.count("framesDecoded") > 0, integer(v, "bytesReceived").value_or(-1)};
}

int64_t monotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

StatsReader::StatsReader(std::function<int64_t()> clockMicros)
    : clockMicros_(clockMicros ? std::move(clockMicros) : monotonicMicros) {}

LinkStats StatsReader::read(const std::vector<omvia_webrtc::StatsReport>& reports,
                            std::optional<double> sessionRttMs, LinkTransport transport) {
  std::map<std::string, const omvia_webrtc::StatsReport*> byId;
  for (const auto& report : reports) byId[report.id] = &report;

  LinkStats stats;
  std::optional<double> pairRttMs;
  std::optional<int64_t> packetsLost;
  std::optional<int64_t> bytes;
  const omvia_webrtc::StatsReport* media = nullptr;
  for (const auto& report : reports) {
    const Values& v = report.values;
    if (report.type == "candidate-pair") {
      const std::string* state = text(v, "state");
      auto rtt = number(v, "currentRoundTripTime");
      if (state == nullptr || *state != "succeeded" || !rtt) continue;
      // A nominated pair replaces whatever was found before; any other pair counts only while
      // nothing has been found. The report is in seconds: 0.025 becomes 25 ms.
      if (isTrue(v, "nominated") || !pairRttMs) pairRttMs = *rtt * 1000.0;
    } else if (report.type == "inbound-rtp") {
      const std::string* kind = v.count("kind") ? text(v, "kind") : text(v, "mediaType");
      if (kind == nullptr || *kind != "video") continue;
      // The strict comparison keeps the earlier of two equally ranked reports.
      if (media == nullptr || mediaRank(report) > mediaRank(*media)) media = &report;
    }
  }
  if (media != nullptr) {
    const Values& v = media->values;
    if (auto fps = number(v, "framesPerSecond")) stats.fps = fps;
    if (auto w = integer(v, "frameWidth")) stats.width = int(*w);
    if (auto h = integer(v, "frameHeight")) stats.height = int(*h);
    if (auto lost = integer(v, "packetsLost")) packetsLost = lost;
    if (auto jitter = number(v, "jitter")) stats.jitterMs = *jitter * 1000.0;
    bytes = integer(v, "bytesReceived");
    if (const std::string* codecId = text(v, "codecId")) {
      auto codec = byId.find(*codecId);
      if (codec != byId.end()) {
        if (const std::string* mime = text(codec->second->values, "mimeType")) {
          auto slash = mime->rfind('/');
          stats.codec = slash == std::string::npos ? *mime : mime->substr(slash + 1);
        }
      }
    }
  }
  // Without a byte count the meter is not fed, and the bitrate stays empty.
  if (bytes) stats.bitrateKbps = meter_.sample(*bytes, clockMicros_());
  // The media path's own measurement is preferred; the signaling session's value only fills in.
  stats.rttMs = pairRttMs ? pairRttMs : sessionRttMs;
  stats.transport = transport;
  stats.packetsLost = packetsLost.value_or(0);
  return stats;
}

}  // namespace feedwire
