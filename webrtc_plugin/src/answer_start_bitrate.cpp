/*
 * Edits an SDP answer in place so that the picture codecs of its video sections ask the sender for
 * a given start bit rate. The walk goes from section to payload type; the rtpmap attribute decides
 * whether a type counts, and its fmtp attribute is then extended or created.
 */
#include "answer_start_bitrate.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "offer_codecs.h"

namespace omvia_webrtc {

namespace {

constexpr const char* kParameter = "x-google-start-bitrate=";

// Where the attribute `key` ("rtpmap", "fmtp") of payload type `pt` is.
std::optional<guint> attributeIndex(const GstSDPMedia* media, const char* key, int pt) {
  for (guint i = 0; i < gst_sdp_media_attributes_len(media); ++i) {
    const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, i);
    if (g_strcmp0(attribute->key, key) != 0 || attribute->value == nullptr) continue;
    char* end = nullptr;
    // The number has to end at a space, so a search for 96 finds "96 VP8/90000" but not "960
    // VP8/90000".
    if (std::strtol(attribute->value, &end, 10) == pt && end != attribute->value && *end == ' ') return i;
  }
  return std::nullopt;
}

// The encoding name of `pt` from its "rtpmap" attribute, empty when none.
std::string encodingOf(const GstSDPMedia* media, int pt) {
  const std::optional<guint> rtpmap = attributeIndex(media, "rtpmap", pt);
  if (!rtpmap) return {};
  // attributeIndex() has already found a space after the number, so strchr() cannot return null
  // here; "96 VP8/90000" gives "VP8".
  std::string encoding = std::strchr(gst_sdp_media_get_attribute(media, *rtpmap)->value, ' ') + 1;
  return encoding.substr(0, encoding.find('/'));
}

bool carriesPictures(const std::string& encoding) {
  for (const char* helper : {"rtx", "red", "ulpfec", "flexfec-03"}) {
    if (strcasecmp(encoding.c_str(), helper) == 0) return false;
  }
  // A payload type without an rtpmap has an empty name and is left alone.
  return !encoding.empty();
}

void addToCodec(GstSDPMedia* media, int pt, int kbps) {
  const std::string parameter = kParameter + std::to_string(kbps);
  const std::optional<guint> index = attributeIndex(media, "fmtp", pt);
  if (!index) {
    gst_sdp_media_add_attribute(media, "fmtp", (std::to_string(pt) + " " + parameter).c_str());
    return;
  }
  const char* value = gst_sdp_media_get_attribute(media, *index)->value;
  // A start rate already present stays, whatever its value, so a second pass adds nothing.
  if (std::strstr(value, kParameter) != nullptr) return;
  GstSDPAttribute replaced{};
  // The joined text is built first, while value still points into the attribute that is about to
  // be replaced.
  gst_sdp_attribute_set(&replaced, "fmtp", (std::string(value) + ";" + parameter).c_str());
  gst_sdp_media_replace_attribute(media, *index, &replaced);
}

}  // namespace

void addVideoStartBitrate(GstSDPMessage* answer, int kbps) {
  for (guint m = 0; m < gst_sdp_message_medias_len(answer); ++m) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, m));
    if (mediaKind(media) != "video") continue;
    for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
      const std::optional<int> pt = payloadTypeOf(gst_sdp_media_get_format(media, f));
      if (pt && carriesPictures(encodingOf(media, *pt))) addToCodec(media, *pt, kbps);
    }
  }
}

}  // namespace omvia_webrtc
