// One snapshot of a phone's link, read from the WebRTC statistics reports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bitrate_meter.h"
#include "feedwire/messages.h"
#include "webrtc_plugin/types.h"

namespace feedwire {

struct LinkStats {
  std::optional<double> rttMs;
  std::optional<double> bitrateKbps;
  std::optional<double> fps;
  std::optional<int> width;
  std::optional<int> height;
  int64_t packetsLost = 0;
  std::optional<double> jitterMs;
  LinkTransport transport = LinkTransport::unknown;
  std::optional<std::string> codec;  // subtype of the MIME type, such as "H264"

  bool operator==(const LinkStats&) const = default;
};

class StatsReader {
 public:
  // `clockMicros` tells the time for the bitrate; a monotonic clock by default.
  explicit StatsReader(std::function<int64_t()> clockMicros = {});

  LinkStats read(const std::vector<omvia_webrtc::StatsReport>& reports, std::optional<double> sessionRttMs,
                 LinkTransport transport);

 private:
  std::function<int64_t()> clockMicros_;
  BitrateMeter meter_;
};

}  // namespace feedwire
