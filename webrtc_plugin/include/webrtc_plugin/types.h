// Plain records exchanged with peer connections.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace omvia_webrtc {

struct RtcConfiguration {
  std::vector<std::string> iceServers;  // only an empty list is supported: host candidates only
  std::string sdpSemantics = "unified-plan";
  std::string bundlePolicy = "max-bundle";
  std::string rtcpMuxPolicy = "require";
};

using Constraints = std::map<std::string, std::string>;

struct SessionDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};

struct IceCandidate {
  std::string candidate;  // empty: gathering finished
  std::optional<std::string> sdpMid;
  std::optional<int> sdpMLineIndex;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
std::string_view toString(PeerConnectionState state);

// One statistics report: identifier, type ("inbound-rtp", "codec", ...) and
// its values under their camel-case names ("bytesReceived", "mimeType", ...).
struct StatsReport {
  std::string id;
  std::string type;
  std::map<std::string, engine::Value> values;
};

// Completion callbacks run on the application's main thread. An empty error
// means success.
using Done = std::function<void(const std::string& error)>;
using DescriptionDone = std::function<void(std::optional<SessionDescription> description, const std::string& error)>;
using StatsDone = std::function<void(std::vector<StatsReport> reports, const std::string& error)>;

}  // namespace omvia_webrtc
