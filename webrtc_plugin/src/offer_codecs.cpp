/*
 * Turns one m-line of an SDP offer into receive caps, with one structure per payload type that can
 * be decoded. Each format is parsed to a number, expanded to caps, checked against the codec sets
 * and then stripped of fields that do not belong in a preference. Small helpers for kind, payload
 * type and MIME name serve this and other callers; the only shared data are constant sets.
 */
#include "offer_codecs.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "capture_time_stamps.h"

namespace omvia_webrtc {

namespace {

// Matched case-sensitively against the caps' encoding-name, which GStreamer writes in upper case.
const std::set<std::string> kDecodableVideo = {"H264", "VP8", "H265"};
const std::set<std::string> kDecodableAudio = {"OPUS"};

// Header extensions kept in the answer: transport-wide congestion control
// (the sender's bandwidth estimate depends on it), the media id used for
// bundled demultiplexing and the capture times that relate a sender's
// pictures to its sound before its reports do (capture_time_stamps.h).
const std::set<std::string> kKeptExtensions = {
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01",
    "urn:ietf:params:rtp-hdrext:sdes:mid",
    kCaptureTimeExtensionUri,
};

// Filter callback for the caps fields: returning false removes the field.
gboolean keepField(GQuark field, GValue* value, gpointer) {
  const char* name = g_quark_to_string(field);
  if (g_str_has_prefix(name, "extmap-")) {
    const char* uri = G_VALUE_HOLDS_STRING(value) ? g_value_get_string(value) : nullptr;
    // The extension's URI is either the value itself or the second item of an array; a field of
    // another shape is removed.
    if (uri == nullptr && GST_VALUE_HOLDS_ARRAY(value) && gst_value_array_get_size(value) >= 2) {
      const GValue* second = gst_value_array_get_value(value, 1);
      uri = G_VALUE_HOLDS_STRING(second) ? g_value_get_string(second) : nullptr;
    }
    return uri != nullptr && kKeptExtensions.count(uri) > 0;
  }
  // Session-level attributes ("a-...") and SSRC details belong to the offer,
  // not to a codec preference.
  return !g_str_has_prefix(name, "a-") && !g_str_has_prefix(name, "ssrc");
}

}  // namespace

std::optional<int> payloadTypeOf(const gchar* format) {
  if (format == nullptr) return std::nullopt;
  char* end = nullptr;
  const long pt = std::strtol(format, &end, 10);
  // Accepts whole numbers only: "96" gives 96, while "96x", "128" and an empty text give none.
  if (end == format || *end != '\0' || pt < 0 || pt > 127) return std::nullopt;
  return int(pt);
}

std::string mediaKind(const GstSDPMedia* media) {
  const char* kind = gst_sdp_media_get_media(media);
  if (kind == nullptr) return {};
  if (std::strcmp(kind, "video") == 0 || std::strcmp(kind, "audio") == 0) return kind;
  return {};
}

// The caller owns the returned caps and must unref them. Formats keep the order of the offer,
// which is its order of preference.
GstCaps* receiveCapsForOffer(const GstSDPMedia* media) {
  std::string kind = mediaKind(media);
  if (kind.empty()) return nullptr;
  const auto& decodable = kind == "video" ? kDecodableVideo : kDecodableAudio;
  GstCaps* result = gst_caps_new_empty();
  for (guint i = 0; i < gst_sdp_media_formats_len(media); ++i) {
    const std::optional<int> pt = payloadTypeOf(gst_sdp_media_get_format(media, i));
    if (!pt) continue;
    GstCaps* caps = gst_sdp_media_get_caps_from_media(media, *pt);
    if (caps == nullptr) continue;
    // Adds the m-line's attributes to the caps; the extmap fields that `keepField` checks come
    // from here.
    if (gst_sdp_media_attributes_to_caps(media, caps) != GST_SDP_OK || gst_caps_is_empty(caps)) {
      gst_caps_unref(caps);
      continue;
    }
    // Caps may be changed only while writable. The call can return a copy and consumes the old
    // reference, so the result must replace `caps`.
    caps = gst_caps_make_writable(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* encoding = gst_structure_get_string(s, "encoding-name");
    if (encoding == nullptr || decodable.count(encoding) == 0) {
      gst_caps_unref(caps);
      continue;
    }
    // Caps built from SDP carry a placeholder name that would not match RTP pads.
    gst_structure_set_name(s, "application/x-rtp");
    gst_structure_filter_and_map_in_place(s, keepField, nullptr);
    // Appending takes ownership of `caps`, so there is no unref here, unlike on the skipping
    // paths.
    gst_caps_append(result, caps);
  }
  if (gst_caps_is_empty(result)) {
    gst_caps_unref(result);
    return nullptr;
  }
  return result;
}

// Takes in types that cannot be decoded as well; a number listed by several m-lines appears once.
std::set<int> videoPayloadTypesOf(const GstSDPMessage* sdp) {
  std::set<int> types;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    if (mediaKind(media) != "video") continue;
    for (guint j = 0; j < gst_sdp_media_formats_len(media); ++j) {
      if (const std::optional<int> pt = payloadTypeOf(gst_sdp_media_get_format(media, j))) types.insert(*pt);
    }
  }
  return types;
}

std::string mimeTypeOfRtpCaps(const GstCaps* caps) {
  if (caps == nullptr || gst_caps_get_size(caps) == 0) return {};
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const gchar* media = gst_structure_get_string(s, "media");
  const gchar* encoding = gst_structure_get_string(s, "encoding-name");
  if (media == nullptr || encoding == nullptr) return {};
  std::string name = encoding;
  // Caps say "OPUS" but the result is "audio/opus"; other names stay as they are, as in
  // "video/H264".
  if (name == "OPUS") name = "opus";
  return std::string(media) + "/" + name;
}

}  // namespace omvia_webrtc
