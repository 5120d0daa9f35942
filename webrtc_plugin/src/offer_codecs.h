// Codec preferences for the receive-only transceiver answering one m-line of
// an offer: the offer's own payload types of the codecs this module decodes,
// with their feedback and the header extensions the sender needs for
// congestion control, so the answer keeps them and the sender ramps up to
// full resolution.
#pragma once

#include <gst/gst.h>
#include <gst/sdp/sdp.h>

#include <optional>
#include <set>
#include <string>

namespace omvia_webrtc {

// The payload type an m-line's format names (0-127), none when malformed.
std::optional<int> payloadTypeOf(const gchar* format);

// "video", "audio" or "" for other media.
std::string mediaKind(const GstSDPMedia* media);

// Null when the m-line offers no codec this module can decode.
GstCaps* receiveCapsForOffer(const GstSDPMedia* media);

// Every payload type the video m-lines of `sdp` list.
std::set<int> videoPayloadTypesOf(const GstSDPMessage* sdp);

// "video/H264" style MIME type of RTP caps, empty when unknown.
std::string mimeTypeOfRtpCaps(const GstCaps* caps);

}  // namespace omvia_webrtc
