#include "recorder/recording_graph.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "recorder/sound_pump.h"

namespace omvia {
namespace {

constexpr const char* kSoundFormat = "audio/x-raw,format=F32LE,layout=interleaved,channels=2,rate=48000";
constexpr int kAudioBitrate = 160000;
// Samples each AAC encoder puts before the sound it is given, measured by
// encoding a click at the first sample and finding it in the decoded file
// (mp4mux writes no edit list that would skip them).
struct Priming {
  const char* encoder;
  int samples;
};
constexpr Priming kAacPriming[] = {{"avenc_aac", 1024}, {"voaacenc", 1600}};

// Memory the frames waiting for the encoder may take.
constexpr uint64_t kBacklogBytes = 64ull << 20;

GstElement* Make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

GstElement* MakeFirst(std::initializer_list<const char*> factories) {
  for (const char* factory : factories) {
    if (GstElement* element = Make(factory)) return element;
  }
  return nullptr;
}

GstElement* CapsFilter(const char* caps) {
  GstElement* filter = Make("capsfilter");
  if (filter == nullptr) return nullptr;
  GstCaps* parsed = gst_caps_from_string(caps);
  g_object_set(filter, "caps", parsed, nullptr);
  gst_caps_unref(parsed);
  return filter;
}

int EncoderThreads(const RecorderTuning& tuning) {
  if (tuning.encoderThreads > 0) return tuning.encoderThreads;
  return std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 2, 4);
}

void ConfigureEncoder(GstElement* encoder, const RecordOptions& options, const RecorderTuning& tuning) {
  const guint keyInterval = static_cast<guint>(std::max(1, options.fps) * 2);
  const char* factory = GST_OBJECT_NAME(gst_element_get_factory(encoder));
  if (g_str_equal(factory, "x264enc")) {
    // Measured at 1080p30 (bench/recorder): "superfast" takes about one core
    // and runs 1.3 to 2 times real time on two threads; "ultrafast" saves a
    // third of that but drops CABAC and most compression tools, "veryfast"
    // costs a fifth more. "zerolatency": no B-frames or look-ahead, so every
    // frame leaves the encoder as it arrives and a fragment closes on time.
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "superfast");
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    g_object_set(encoder, "bitrate", static_cast<guint>(std::max(1, options.bitrateKbps)), "key-int-max",
                 keyInterval, "threads", static_cast<guint>(EncoderThreads(tuning)), nullptr);
  } else {
    g_object_set(encoder, "bitrate", static_cast<guint>(std::max(1, options.bitrateKbps)) * 1000u, "gop-size",
                 keyInterval, "multi-thread", static_cast<guint>(EncoderThreads(tuning)), nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "complexity", "low");
  }
}

bool AddAndLink(GstElement* bin, std::initializer_list<GstElement*> chain) {
  for (GstElement* element : chain) gst_bin_add(GST_BIN(bin), element);
  GstElement* previous = nullptr;
  for (GstElement* element : chain) {
    if (previous != nullptr && !gst_element_link(previous, element)) return false;
    previous = element;
  }
  return true;
}

// Drops the elements that never joined a bin.
void Discard(std::initializer_list<GstElement*> elements) {
  for (GstElement* element : elements) {
    if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
  }
}

}  // namespace

uint64_t FrameBacklog(const RecordOptions& options) {
  const uint64_t frameBytes = static_cast<uint64_t>(std::max(1, options.width)) * std::max(1, options.height) * 4;
  const uint64_t byBytes = kBacklogBytes / frameBytes;
  // A time-lapse keeps few frames and each of them counts: only memory bounds
  // its queue. A live recording keeps at most half a second of frames.
  if (options.timelapse > 1) return std::max<uint64_t>(3, byBytes);
  const uint64_t halfSecond = static_cast<uint64_t>(std::max(1, options.fps)) / 2;
  return std::max<uint64_t>(3, std::min(halfSecond, byBytes));
}

const char* ContainerFor(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "mp4" || extension == "m4v") return "mp4mux";
  if (extension == "mov") return "qtmux";
  return nullptr;
}

RecordingGraph::~RecordingGraph() {
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
}

bool RecordingGraph::Build(const RecordOptions& options, const RecorderTuning& tuning, GstElement* audioSource,
                           std::string& message) {
  pipeline_ = gst_pipeline_new("omvia-recording");
  // The monotonic system clock, never a sound device's: a monitor's clock
  // stands still until its first sound arrives, which can take a second, and
  // the picture is stamped with this clock as frames arrive.
  GstClock* clock = gst_system_clock_obtain();
  gst_pipeline_use_clock(GST_PIPELINE(pipeline_), clock);
  gst_object_unref(clock);
  const char* container = ContainerFor(options.path);
  if (container == nullptr) {
    Discard({audioSource});
    message = "Starting the recording failed: only .mp4, .m4v and .mov files can be recorded";
    return false;
  }
  GstElement* mux = Make(container);
  GstElement* sink = Make("filesink");
  if (mux == nullptr || sink == nullptr) {
    Discard({mux, sink, audioSource});
    message = "the MP4 writer (GStreamer mp4mux and qtmux) is not installed";
    return false;
  }
  // Fragments keep what was written playable if the process dies; the muxer
  // still seeks back at the end to fill in the total duration.
  g_object_set(mux, "fragment-duration", static_cast<guint>(std::max(100, tuning.fragmentMs)), nullptr);
  g_object_set(sink, "location", options.path.c_str(), "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline_), mux, sink, nullptr);
  if (!gst_element_link(mux, sink)) {
    Discard({audioSource});
    message = "linking the MP4 writer failed";
    return false;
  }
  if (!AddVideoBranch(options, tuning, mux, message)) {
    Discard({audioSource});
    return false;
  }
  if (audioSource != nullptr && !AddAudioBranch(audioSource, mux)) {
    message = "no AAC encoder is installed (GStreamer avenc_aac or voaacenc)";
    return false;
  }
  return true;
}

bool RecordingGraph::AddVideoBranch(const RecordOptions& options, const RecorderTuning& tuning, GstElement* mux,
                                    std::string& message) {
  GstElement* source = Make("appsrc");
  GstElement* convert = Make("videoconvert");
  GstElement* planar = CapsFilter("video/x-raw,format=I420");
  GstElement* queue = Make("queue");
  GstElement* encoder = tuning.encoder.empty() ? MakeFirst({"x264enc", "openh264enc"}) : Make(tuning.encoder.c_str());
  GstElement* parse = Make("h264parse");
  GstElement* encoded = Make("queue");
  if (!source || !convert || !planar || !queue || !encoder || !parse || !encoded) {
    Discard({source, convert, planar, queue, encoder, parse, encoded});
    message = encoder == nullptr ? "no H.264 encoder is installed (GStreamer x264enc or openh264enc)"
                                 : "a GStreamer video element is missing (appsrc, videoconvert, queue or h264parse)";
    return false;
  }
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", "width", G_TYPE_INT,
                                      options.width, "height", G_TYPE_INT, options.height, "framerate",
                                      GST_TYPE_FRACTION, options.fps, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1,
                                      1, nullptr);
  // Live at normal speed: frames carry the pipeline clock's time of their
  // arrival, the same clock the sound is stamped with. A time-lapse is not
  // live: its frames are stamped one frame period apart.
  g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", options.timelapse == 1, "block", FALSE,
               "max-bytes", static_cast<guint64>(0), "max-buffers", FrameBacklog(options) + 1, nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  gst_caps_unref(caps);
  g_object_set(convert, "n-threads", static_cast<guint>(std::min(2, EncoderThreads(tuning))), nullptr);
  g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time", static_cast<guint64>(0),
               nullptr);
  // Twice the sound's longest lag, whatever the bit rate.
  g_object_set(encoded, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
               static_cast<guint64>(2 * kSoundHoldNs), nullptr);
  ConfigureEncoder(encoder, options, tuning);
  if (!AddAndLink(pipeline_, {source, convert, planar, queue, encoder, parse, encoded}) ||
      !gst_element_link(encoded, mux)) {
    message = "the H.264 encoder refused the video format";
    return false;
  }
  video_ = GST_APP_SRC(source);
  return true;
}

bool RecordingGraph::AddAudioBranch(GstElement* audioSource, GstElement* mux) {
  GstElement* convert = Make("audioconvert");
  GstElement* resample = Make("audioresample");
  GstElement* captureFormat = CapsFilter(kSoundFormat);
  GstElement* capture = Make("appsink");
  GstElement* track = Make("appsrc");
  GstElement* encoderFormat = Make("audioconvert");
  GstElement* encoder = MakeFirst({"avenc_aac", "voaacenc"});
  GstElement* queue = Make("queue");
  if (!convert || !resample || !captureFormat || !capture || !track || !encoderFormat || !encoder || !queue) {
    Discard({audioSource, convert, resample, captureFormat, capture, track, encoderFormat, encoder, queue});
    return false;
  }
  // The capture ends in an appsink that the sound thread empties; the track
  // starts at an appsrc it fills, always in time, silence included.
  // Each block is stamped with the clock's time of its capture, whatever
  // the device's own pace or a late start of its stream.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(audioSource), "slave-method") != nullptr) {
    gst_util_set_object_arg(G_OBJECT(audioSource), "slave-method", "re-timestamp");
  }
  // What the sound thread has not taken by the end is not waited for.
  g_object_set(capture, "sync", FALSE, "async", FALSE, "max-buffers", 100u, "drop", TRUE, "wait-on-eos", FALSE,
               nullptr);
  GstCaps* caps = gst_caps_from_string(kSoundFormat);
  g_object_set(track, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, "block", FALSE, nullptr);
  gst_caps_unref(caps);
  g_object_set(encoder, "bitrate", kAudioBitrate, nullptr);
  if (!AddAndLink(pipeline_, {audioSource, convert, resample, captureFormat, capture}) ||
      !AddAndLink(pipeline_, {track, encoderFormat, encoder, queue}) || !gst_element_link(queue, mux)) {
    return false;
  }
  audio_ = audioSource;
  const char* factory = GST_OBJECT_NAME(gst_element_get_factory(encoder));
  for (const Priming& priming : kAacPriming) {
    if (g_str_equal(factory, priming.encoder)) {
      soundPrimingNs_ = static_cast<int64_t>(gst_util_uint64_scale_int(GST_SECOND, priming.samples, kSoundRate));
    }
  }
  captureElements_ = {audioSource, convert, resample, captureFormat, capture};
  capture_ = GST_APP_SINK(capture);
  soundTrack_ = GST_APP_SRC(track);
  return true;
}

bool RecordingGraph::InCapture(GstObject* object) const {
  for (GstElement* element : captureElements_) {
    if (object == GST_OBJECT(element) || gst_object_has_as_ancestor(object, GST_OBJECT(element))) return true;
  }
  return false;
}

}  // namespace omvia
