#include "recorder/sound_pump.h"

#include <algorithm>
#include <limits>

#include "pipeline/clock.h"

namespace omvia {
namespace {

constexpr int kChannels = 2;
// How long the thread waits for captured sound before it checks whether the
// track needs silence.
constexpr GstClockTime kPollInterval = 10 * GST_MSECOND;
// Capture blocks are stamped when the capture thread reads them, so a busy
// machine shifts single stamps by some milliseconds. Shifts below this keep
// the sound continuous and move it only by their average, once that passes
// a third of it (10 ms); larger ones move it at once.
constexpr int kJitterMs = 30;
// Time left for captured sound to arrive before silence takes its place.
constexpr int64_t kLateAllowanceNs = 100'000'000;

}  // namespace

SoundPump::SoundPump(GstElement* pipeline, GstAppSink* capture, GstAppSrc* track, int rate, int64_t primingNs,
                     OmviaPlayedLoudnessFn played, const LeadHistory& leads)
    : pipeline_(pipeline),
      capture_(capture),
      track_(track),
      rate_(rate),
      timeline_(rate, rate * kJitterMs / 1000),
      alignment_(played),
      leads_(leads),
      primingNs_(std::max<int64_t>(0, primingNs)) {}

SoundPump::~SoundPump() {
  Stop(0);
  for (const Held& held : held_) gst_sample_unref(held.sample);
}

void SoundPump::Start() {
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] { Run(); });
}

void SoundPump::Stop(int64_t endNs) {
  endNs_ = endNs;
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void SoundPump::Run() {
  while (running_) {
    Pull(kPollInterval);
    if (const std::optional<int64_t> delay = alignment_.Delay(MonotonicNs())) {
      captureDelayNs_ = *delay;
      captureDelayKnown_ = true;
    } else if (const std::optional<int64_t> unsettled = alignment_.UnsettledDelay()) {
      captureDelayNs_ = *unsettled;
    }
    const int64_t placed = RunningTimeNs() - (Holding() ? kSoundHoldNs : 0);
    PlaceHeld(placed);
    // The sound of a moment arrives a little after it.
    const int64_t silence = timeline_.SilenceToCatchUp(TrackTimeOf(placed), kLateAllowanceNs);
    if (silence > 0 && held_.empty()) Write(nullptr, silence);
  }
  // The last moments of the picture are heard after the stop: the track goes
  // on to the picture's end with what is captured by then, and silence
  // covers what does not come in time.
  PlaceHeld(std::numeric_limits<int64_t>::max());
  const int64_t end = std::max(endNs_.load(), TrackTimeOf(RunningTimeNs()));
  const int64_t giveUp = end + primingNs_ + kLateAllowanceNs;
  while (timeline_.TimeOf(timeline_.Written()) < end && TrackTimeOf(RunningTimeNs()) < giveUp) {
    if (Pull(kPollInterval)) PlaceHeld(std::numeric_limits<int64_t>::max());
  }
  const int64_t silence = timeline_.SilenceToCatchUp(end, 0);
  if (silence > 0) Write(nullptr, silence);
}

bool SoundPump::Pull(GstClockTime timeout) {
  GstSample* sample = gst_app_sink_try_pull_sample(capture_, timeout);
  if (sample == nullptr) return false;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    // The pipeline's clock is the monotonic one; only its distance from now
    // is carried over.
    const int64_t monotonic = static_cast<int64_t>(GST_BUFFER_PTS(buffer)) + MonotonicNs() - RunningTimeNs();
    alignment_.AddCaptured(monotonic, reinterpret_cast<const float*>(map.data), kChannels,
                           static_cast<int64_t>(map.size / (sizeof(float) * kChannels)), rate_);
    gst_buffer_unmap(buffer, &map);
  }
  held_.push_back({sample, leadNs_});
  return true;
}

void SoundPump::PlaceHeld(int64_t untilNs) {
  while (!held_.empty()) {
    GstBuffer* buffer = gst_sample_get_buffer(held_.front().sample);
    if (buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer) && static_cast<int64_t>(GST_BUFFER_PTS(buffer)) >= untilNs) {
      return;
    }
    Place(held_.front());
    gst_sample_unref(held_.front().sample);
    held_.pop_front();
  }
}

void SoundPump::Place(const Held& held) {
  GstBuffer* buffer = gst_sample_get_buffer(held.sample);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const auto* samples = reinterpret_cast<const float*>(map.data);
  const int64_t count = static_cast<int64_t>(map.size / (sizeof(float) * kChannels));
  int64_t time = timeline_.TimeOf(timeline_.Written());
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    const auto captured = static_cast<int64_t>(GST_BUFFER_PTS(buffer));
    time = TrackTimeOf(captured, LeadFor(captured, held.leadNs)) - primingNs_;
  }
  const SoundTimeline::Placement placement = timeline_.Place(time, count);
  if (placement.silence > 0) Write(nullptr, placement.silence);
  if (placement.skip < count) Write(samples + placement.skip * kChannels, count - placement.skip);
  gst_buffer_unmap(buffer, &map);
}

int64_t SoundPump::LeadFor(int64_t runningNs, int64_t fallbackNs) const {
  // Heard the capture's delay before it was captured; the pipeline's clock
  // is the monotonic one.
  const int64_t heard = runningNs - captureDelayNs_ + MonotonicNs() - RunningTimeNs();
  return leads_.At(heard).value_or(fallbackNs);
}

void SoundPump::Write(const float* samples, int64_t count) {
  const gsize bytes = static_cast<gsize>(count) * kChannels * sizeof(float);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  if (buffer == nullptr) return;
  if (samples != nullptr) {
    gst_buffer_fill(buffer, 0, samples, bytes);
  } else {
    gst_buffer_memset(buffer, 0, 0, bytes);
  }
  const int64_t start = timeline_.Written();
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(timeline_.TimeOf(start));
  GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(timeline_.TimeOf(start + count) - timeline_.TimeOf(start));
  timeline_.Advance(count);
  gst_app_src_push_buffer(track_, buffer);
}

int64_t SoundPump::RunningTimeNs() const {
  GstClock* clock = gst_element_get_clock(pipeline_);
  if (clock == nullptr) return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(pipeline_);
  return now > base ? static_cast<int64_t>(now - base) : 0;
}

}  // namespace omvia
