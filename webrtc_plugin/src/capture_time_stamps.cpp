#include "capture_time_stamps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "offer_codecs.h"

namespace omvia_webrtc {

namespace {

GstStaticCaps ntpReferenceCaps = GST_STATIC_CAPS("timestamp/x-ntp");

// "<id>[/<direction>] <uri> [<attributes>]"
std::optional<int> extensionIdFor(const gchar* extmap, const char* uri) {
  if (extmap == nullptr) return std::nullopt;
  char* end = nullptr;
  const long id = std::strtol(extmap, &end, 10);
  if (end == extmap || id < 1 || id > 255) return std::nullopt;
  while (*end != '\0' && *end != ' ') ++end;  // the direction
  while (*end == ' ') ++end;
  const size_t length = std::strlen(uri);
  if (std::strncmp(end, uri, length) != 0 || (end[length] != '\0' && end[length] != ' ')) return std::nullopt;
  return int(id);
}

// UQ32.32 seconds to nanoseconds.
uint64_t ntpToNs(uint64_t ntp) {
  return (ntp >> 32) * 1'000'000'000ULL + (((ntp & 0xffffffffULL) * 1'000'000'000ULL) >> 32);
}

// Only the jitter buffer's streaming thread touches it.
struct StreamStamps {
  std::shared_ptr<const CaptureTimeFormat> format;
  CaptureClock clock;
  int payloadType = -1;
  int clockRate = 0;  // of payloadType
};

// What a packet tells of its capture time.
struct PacketTimes {
  std::optional<uint64_t> stamped;  // the extension's capture time
  uint32_t rtpTime = 0;
  int payloadType = -1;
};

// Mapping a buffer nobody else holds merges its memory blocks into one in
// place; while every packet was read that way, pictures decoded after a loss
// came out broken now and then. Held twice, the buffer is mapped through a
// merged copy and handed on as it came.
std::optional<PacketTimes> readPacket(GstBuffer* buffer, int id) {
  gst_buffer_ref(buffer);
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  std::optional<PacketTimes> times;
  if (gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
    times = PacketTimes{captureTimeOf(&rtp, id), gst_rtp_buffer_get_timestamp(&rtp),
                        gst_rtp_buffer_get_payload_type(&rtp)};
    gst_rtp_buffer_unmap(&rtp);
  }
  gst_buffer_unref(buffer);
  return times;
}

GstPadProbeReturn onPacketLeaving(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* stream = static_cast<StreamStamps*>(data);
  const int id = stream->format->extensionId();
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  if (id == 0 || buffer == nullptr) return GST_PAD_PROBE_OK;
  // Once the sender's reports have come, the RTP session stamps every packet
  // itself, and the stream needs nothing more from here.
  if (gst_buffer_get_reference_timestamp_meta(buffer, nullptr) != nullptr) return GST_PAD_PROBE_REMOVE;
  const std::optional<PacketTimes> packet = readPacket(buffer, id);
  if (!packet) return GST_PAD_PROBE_OK;
  const auto [stamped, rtpTime, payloadType] = *packet;
  if (payloadType != stream->payloadType) {
    stream->payloadType = payloadType;
    stream->clockRate = stream->format->clockRate(payloadType);
  }
  const std::optional<uint64_t> captured = stream->clock.captureTimeOf(rtpTime, stream->clockRate, stamped);
  if (!captured) return GST_PAD_PROBE_OK;
  buffer = gst_buffer_make_writable(buffer);
  GstCaps* caps = gst_static_caps_get(&ntpReferenceCaps);
  gst_buffer_add_reference_timestamp_meta(buffer, caps, *captured, GST_CLOCK_TIME_NONE);
  gst_caps_unref(caps);
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  return GST_PAD_PROBE_OK;
}

void onNewJitterBuffer(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer data) {
  stampCaptureTimesLeaving(jitterBuffer, *static_cast<const std::shared_ptr<const CaptureTimeFormat>*>(data));
}

}  // namespace

void CaptureTimeFormat::set(const GstSDPMessage* sdp) {
  std::optional<int> id;
  std::map<int, int> rates;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const GstSDPMedia* media = gst_sdp_message_get_media(sdp, i);
    if (mediaKind(media).empty()) continue;
    for (guint j = 0; const gchar* extmap = gst_sdp_media_get_attribute_val_n(media, "extmap", j); ++j) {
      if (!id) id = extensionIdFor(extmap, kCaptureTimeExtensionUri);
    }
    // "<payload type> <encoding>/<clock rate>[/<channels>]"
    for (guint j = 0; const gchar* rtpmap = gst_sdp_media_get_attribute_val_n(media, "rtpmap", j); ++j) {
      int payloadType = -1;
      int rate = 0;
      if (std::sscanf(rtpmap, "%d %*[^/]/%d", &payloadType, &rate) == 2 && rate > 0) rates[payloadType] = rate;
    }
  }
  {
    std::lock_guard lock(mutex_);
    clockRates_ = std::move(rates);
  }
  extensionId_.store(id.value_or(0), std::memory_order_relaxed);
}

int CaptureTimeFormat::clockRate(int payloadType) const {
  std::lock_guard lock(mutex_);
  const auto found = clockRates_.find(payloadType);
  return found == clockRates_.end() ? 0 : found->second;
}

std::optional<uint64_t> captureTimeOf(GstRTPBuffer* rtp, int id) {
  gpointer data = nullptr;
  guint size = 0;
  guint8 appBits = 0;
  const bool found = (id <= 14 && gst_rtp_buffer_get_extension_onebyte_header(rtp, guint8(id), 0, &data, &size)) ||
                     gst_rtp_buffer_get_extension_twobytes_header(rtp, &appBits, guint8(id), 0, &data, &size);
  // 8 bytes of capture time, optionally followed by 8 of the capture clock's
  // offset, which a relaying mixer writes; it is the same for every stream of
  // a sender and leaves their relation alone.
  if (!found || (size != 8 && size != 16)) return std::nullopt;
  return ntpToNs(GST_READ_UINT64_BE(data));
}

std::optional<uint64_t> CaptureClock::captureTimeOf(uint32_t rtpTime, int clockRate, std::optional<uint64_t> stamped) {
  if (stamped) {
    lastCaptureNs_ = stamped;
    lastRtpTime_ = rtpTime;
    return stamped;
  }
  if (!lastCaptureNs_ || clockRate <= 0) return std::nullopt;
  const int64_t ticks = int32_t(rtpTime - lastRtpTime_);
  const int64_t ns = ticks * 1'000'000'000LL / clockRate;
  if (ns < 0 && uint64_t(-ns) > *lastCaptureNs_) return std::nullopt;
  return uint64_t(int64_t(*lastCaptureNs_) + ns);
}

void stampCaptureTimesLeaving(GstElement* jitterBuffer, std::shared_ptr<const CaptureTimeFormat> format) {
  GstPad* src = gst_element_get_static_pad(jitterBuffer, "src");
  if (src == nullptr) return;
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, onPacketLeaving, new StreamStamps{std::move(format)},
                    [](gpointer data) { delete static_cast<StreamStamps*>(data); });
  gst_object_unref(src);
}

void stampCaptureTimes(GstElement* webrtc, std::shared_ptr<const CaptureTimeFormat> format) {
  GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
  if (rtpbin == nullptr) return;
  g_signal_connect_data(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer),
                        new std::shared_ptr<const CaptureTimeFormat>(std::move(format)),
                        [](gpointer data, GClosure*) {
                          delete static_cast<std::shared_ptr<const CaptureTimeFormat>*>(data);
                        },
                        GConnectFlags(0));
  gst_object_unref(rtpbin);
}

}  // namespace omvia_webrtc
