// Turns webrtcbin's statistics structure into reports with camel-case value
// names, and adds what webrtcbin does not measure itself.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "video_track.h"
#include "webrtc_plugin/types.h"

namespace omvia_webrtc {

std::vector<StatsReport> reportsFromStructure(const GstStructure* stats);

// "bytes-received" -> "bytesReceived".
std::string camelCase(const std::string& name);

struct ReceivedVideo {
  DecodedVideoStats decoded;
  std::string mimeType;  // "video/H264"
  std::string trackId;
  uint64_t keyFrameRequests = 0;  // picture loss indications sent for the track
};

// Sets "kind" and "mediaType" of every inbound report whose SSRC is known
// (webrtcbin 1.22 may report the wrong kind).
void setKindsBySsrc(std::vector<StatsReport>& reports, const std::map<uint32_t, std::string>& kinds);

// Finds the track's inbound report by SSRC (or adds one), fills its frame
// rate, size, kind and, where missing, byte count from
// the decoded frames, and makes sure its codec report carries the MIME type.
void addReceivedVideo(std::vector<StatsReport>& reports, const ReceivedVideo& video, int videoPayloadType);

}  // namespace omvia_webrtc
