#include "recorder/mp4_recorder.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <cstdio>

#include "pipeline/clock.h"
#include "recorder/loopback_source.h"
#include "recorder/output_device.h"

namespace omvia {
namespace {

// Longest wait for the muxer to write its last fragment and index.
constexpr GstClockTime kFinishTimeout = 10 * GST_SECOND;
// Longest wait for a live recording to reach the playing state.
constexpr GstClockTime kStartTimeout = 5 * GST_SECOND;

// "<what> failed: <GStreamer's message> (<the system's reason>)".
std::string ErrorText(const char* what, GstMessage* error) {
  GError* gerror = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(error, &gerror, &debug);
  std::string text = std::string(what) + " failed: " + (gerror ? gerror->message : "unknown error");
  while (!text.empty() && text.back() == '.') text.pop_back();
  // For a file error the last words of the details are the system's reason,
  // e.g. "No such file or directory" or "File too large".
  const std::string details = debug ? debug : "";
  const size_t reason = details.rfind(": ");
  if (gerror && gerror->domain == GST_RESOURCE_ERROR && reason != std::string::npos &&
      details.find('\n', reason) == std::string::npos) {
    text += " (" + details.substr(reason + 2) + ")";
  }
  if (gerror) g_error_free(gerror);
  g_free(debug);
  return text;
}

std::string ErrorOnBus(GstElement* pipeline, const char* what) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (error == nullptr) return std::string(what) + " failed";
  std::string text = ErrorText(what, error);
  gst_message_unref(error);
  return text;
}

GstBufferPool* FramePool(GstAppSrc* source, size_t frameBytes) {
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  GstCaps* caps = gst_app_src_get_caps(source);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(frameBytes), 2, 0);
  if (caps) gst_caps_unref(caps);
  if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}

}  // namespace

std::unique_ptr<VideoRecorder> CreateRecorder(RecorderTuning tuning) {
  return std::make_unique<Mp4Recorder>(tuning);
}

Mp4Recorder::Mp4Recorder(RecorderTuning tuning) : tuning_(tuning) {}

Mp4Recorder::~Mp4Recorder() {
  std::string ignored;
  Stop(ignored);
}

bool Mp4Recorder::Start(const RecordOptions& options, std::string& message) {
  std::string previous;
  Stop(previous);
  failure_.clear();
  failureReported_ = true;

  options_ = options;
  options_.width &= ~1;
  options_.height &= ~1;
  options_.fps = std::max(1, options_.fps);
  options_.timelapse = std::max(1, options_.timelapse);
  if (options_.path.empty()) {
    message = "path is required";
    return false;
  }
  if (options_.width <= 0 || options_.height <= 0) {
    message = "the output has no size";
    return false;
  }
  GError* error = nullptr;
  if (!gst_init_check(nullptr, nullptr, &error)) {
    message = std::string("GStreamer could not start: ") + (error ? error->message : "unknown error");
    g_clear_error(&error);
    return false;
  }

  // Sound is optional: a missing device, sound server or AAC encoder records
  // the picture alone.
  if (options_.audio && options_.timelapse == 1) {
    GstDevice* output = FindOutputDevice(options_.audioDevice);
    GstElement* loopback = CreateLoopbackSource(output);
    if (output != nullptr) gst_object_unref(output);
    std::string ignored;
    if (loopback != nullptr && Launch(loopback, ignored)) return true;
  }
  return Launch(nullptr, message);
}

bool Mp4Recorder::Launch(GstElement* audioSource, std::string& message) {
  auto graph = std::make_unique<RecordingGraph>();
  if (!graph->Build(options_, tuning_, audioSource, message)) return false;
  GstElement* pipeline = graph->Pipeline();
  GstStateChangeReturn state = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // A live recording is confirmed playing so a sound server that refuses the
  // capture falls back to a recording without sound.
  if (state == GST_STATE_CHANGE_ASYNC && options_.timelapse == 1) {
    state = gst_element_get_state(pipeline, nullptr, nullptr, kStartTimeout);
  }
  if (state == GST_STATE_CHANGE_FAILURE) {
    message = ErrorOnBus(pipeline, "Starting the recording");
    return false;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* early = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (early != nullptr) {
    message = ErrorText("Starting the recording", early);
    gst_message_unref(early);
    return false;
  }
  pool_ = FramePool(graph->Video(), static_cast<size_t>(options_.width) * options_.height * 4);
  if (pool_ == nullptr) {
    message = "Starting the recording failed: no memory for the frame buffers";
    return false;
  }
  leads_.Clear();
  if (graph->HasAudio()) {
    sound_ = std::make_unique<SoundPump>(graph->Pipeline(), graph->Capture(), graph->SoundTrack(),
                                         RecordingGraph::kSoundRate, graph->SoundPrimingNs(), playedLoudness_,
                                         leads_);
    sound_->Start();
  }
  graph_ = std::move(graph);
  // The file exists once the graph plays.
  flusher_ = std::make_unique<FileFlusher>(options_.path);
  startTime_ = std::chrono::steady_clock::now();
  framesSeen_ = framesWritten_ = framesDropped_ = 0;
  lastTimestamp_ = GST_CLOCK_TIME_NONE;
  lead_ = PictureLead();
  return true;
}

bool Mp4Recorder::Stop(std::string& message) {
  CheckForErrors();
  if (graph_) {
    // The sound goes on to the end of the last picture.
    if (sound_) {
      const int64_t end = GST_CLOCK_TIME_IS_VALID(lastTimestamp_)
                              ? static_cast<int64_t>(lastTimestamp_ + FrameDuration())
                              : 0;
      sound_->Stop(end);
    }
    GstElement* pipeline = graph_->Pipeline();
    // End of stream from every source lets the muxer write its last fragment,
    // the index and the duration before the file is closed.
    gst_element_send_event(pipeline, gst_event_new_eos());
    GstMessage* end = WaitForEnd();
    std::string finishing;
    bool nothingRecorded = false;
    if (end == nullptr) {
      finishing = "Finishing the recording failed: the file was not completed in time";
    } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
      finishing = ErrorText("Finishing the recording", end);
    } else if (framesWritten_ == 0) {
      // A file without pictures is no recording: it goes.
      finishing = "Nothing was recorded: no video frame arrived";
      nothingRecorded = true;
    }
    if (end != nullptr) gst_message_unref(end);
    Release();
    if (nothingRecorded) std::remove(options_.path.c_str());
    if (!finishing.empty()) {
      failure_ = finishing;
      failureReported_ = false;
    }
  }
  if (failureReported_) return true;
  failureReported_ = true;
  message = failure_;
  return false;
}

void Mp4Recorder::WriteFrame(const Image& frame, FrameDue due) {
  CheckForErrors();
  if (!graph_ || frame.width != options_.width || frame.height != options_.height) return;
  const int64_t n = framesSeen_++;
  if (n % options_.timelapse != 0) return;
  GstAppSrc* video = graph_->Video();
  // An encoder that falls behind loses frames rather than holding up the
  // frame pipeline; the time stamps keep the recording's pace.
  if (gst_app_src_get_current_level_buffers(video) >= FrameBacklog(options_)) {
    framesDropped_ += 1;
    return;
  }
  const GstClockTime duration = FrameDuration();
  GstClockTime timestamp;
  if (options_.timelapse == 1) {
    // The picture goes in now; the sound that goes with it is heard when
    // the picture is due, about the averaged lead later.
    const int64_t stamped = lead_.PictureTime(MonotonicNs(), due);
    timestamp = static_cast<GstClockTime>(RunningTimeAt(stamped));
    if (due.ns > 0) leads_.Add(due.ns, due.ns - stamped);
    if (sound_) sound_->SetLead(lead_.Lead());
    // The sound track starts with the recording, the muxer starts each track
    // at its first sample: the first picture is shown from the start, so the
    // pictures after it keep their place against the sound however late it
    // came.
    if (sound_ && framesWritten_ == 0) timestamp = 0;
    if (GST_CLOCK_TIME_IS_VALID(lastTimestamp_) && timestamp <= lastTimestamp_) timestamp = lastTimestamp_ + 1;
  } else {
    timestamp = duration * static_cast<GstClockTime>(framesWritten_);
  }
  GstBuffer* buffer = nullptr;
  if (gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr) != GST_FLOW_OK) return;
  gst_buffer_fill(buffer, 0, frame.data.data(), frame.data.size());
  GST_BUFFER_PTS(buffer) = timestamp;
  GST_BUFFER_DURATION(buffer) = duration;
  if (gst_app_src_push_buffer(video, buffer) == GST_FLOW_OK) {
    framesWritten_ += 1;
    lastTimestamp_ = timestamp;
  }
}

bool Mp4Recorder::IsRecording() {
  CheckForErrors();
  return graph_ != nullptr;
}

double Mp4Recorder::RecordedSeconds() const {
  if (!graph_) return 0;
  if (options_.timelapse > 1) return static_cast<double>(framesWritten_) / options_.fps;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
}

GstMessage* Mp4Recorder::WaitForEnd() {
  GstBus* bus = gst_element_get_bus(graph_->Pipeline());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kFinishTimeout);
  GstMessage* end = nullptr;
  while (end == nullptr) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    end = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(left.count()),
                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // A failing sound capture does not spoil the file.
    if (end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR && graph_->InCapture(GST_MESSAGE_SRC(end))) {
      gst_message_unref(end);
      end = nullptr;
    }
  }
  gst_object_unref(bus);
  return end;
}

void Mp4Recorder::CheckForErrors() {
  if (!graph_) return;
  GstBus* bus = gst_element_get_bus(graph_->Pipeline());
  // Other messages are of no use here; dropping them keeps the bus empty.
  while (GstMessage* message = gst_bus_pop(bus)) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && graph_->InCapture(GST_MESSAGE_SRC(message))) {
      // The sound device went away or its server stopped: the sound thread
      // fills silence from here on and the picture records on.
      std::fprintf(stderr, "omvia: %s\n", ErrorText("Capturing the sound", message).c_str());
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      const std::string text = ErrorText("Writing the recording", message);
      gst_message_unref(message);
      gst_object_unref(bus);
      Fail(text);
      return;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
}

void Mp4Recorder::Fail(const std::string& message) {
  // Whatever reached the file stays there, playable up to its last fragment.
  Release();
  failure_ = message;
  failureReported_ = false;
}

int64_t Mp4Recorder::RunningTimeAt(int64_t monotonicNs) const {
  GstElement* pipeline = graph_->Pipeline();
  GstClock* clock = gst_element_get_clock(pipeline);
  if (clock == nullptr) return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(pipeline);
  int64_t running = GST_CLOCK_DIFF(base, now);
  // Only the distance from now is carried over between the two clocks.
  if (monotonicNs > 0) running += monotonicNs - MonotonicNs();
  return std::max<int64_t>(0, running);
}

GstClockTime Mp4Recorder::FrameDuration() const { return gst_util_uint64_scale_int(GST_SECOND, 1, options_.fps); }

void Mp4Recorder::Release() {
  sound_.reset();
  graph_.reset();
  flusher_.reset();
  if (pool_ != nullptr) {
    gst_buffer_pool_set_active(pool_, FALSE);
    gst_object_unref(pool_);
    pool_ = nullptr;
  }
}

}  // namespace omvia
