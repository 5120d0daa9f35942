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
// How long a block that seems to follow a gap waits for the blocks read
// after it (capture_stamps.h): those a held-up capture thread piled up come
// together right after it.
constexpr int64_t kStampWaitNs = 50'000'000;
// Time left for captured sound to arrive before silence takes its place. A
// busy machine holds the capture up for a few hundred milliseconds at times
// (300 ms seen with every core taken); sound arriving after silence took its
// place would be cut where it overlaps it.
constexpr int64_t kLateAllowanceNs = 400'000'000;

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
      stamps_(rate, kJitterMs * 1'000'000LL, kStampWaitNs),
      primingNs_(std::max<int64_t>(0, primingNs)) {}

SoundPump::~SoundPump() {
  Stop(0);
  for (const Held& held : unstamped_) gst_sample_unref(held.sample);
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
    Stamp(RunningTimeNs());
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
    if (silence > 0 && held_.empty() && unstamped_.empty()) Write(nullptr, silence);
  }
  // The last moments of the picture are heard after the stop: the track goes
  // on to the picture's end with what is captured by then, and silence
  // covers what does not come in time.
  constexpr int64_t kAll = std::numeric_limits<int64_t>::max();
  Stamp(RunningTimeNs());
  PlaceHeld(kAll);
  const int64_t end = std::max(endNs_.load(), TrackTimeOf(RunningTimeNs()));
  const int64_t giveUp = end + primingNs_ + kLateAllowanceNs;
  while (timeline_.TimeOf(timeline_.Written()) < end && TrackTimeOf(RunningTimeNs()) < giveUp) {
    Pull(kPollInterval);
    Stamp(RunningTimeNs());
    PlaceHeld(kAll);
  }
  // What came in time but still waits for blocks after it is placed by the
  // blocks there are.
  Stamp(kAll);
  PlaceHeld(kAll);
  const int64_t silence = timeline_.SilenceToCatchUp(end, 0);
  if (silence > 0) Write(nullptr, silence);
}

bool SoundPump::Pull(GstClockTime timeout) {
  GstSample* sample = gst_app_sink_try_pull_sample(capture_, timeout);
  if (sample == nullptr) return false;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr) {
    gst_sample_unref(sample);
    return true;
  }
  const int64_t frames = static_cast<int64_t>(gst_buffer_get_size(buffer) / (sizeof(float) * kChannels));
  // A block without a stamp is stamped as the capture stamps: when it is
  // read, less its length.
  const int64_t stamp = GST_BUFFER_PTS_IS_VALID(buffer)
                            ? static_cast<int64_t>(GST_BUFFER_PTS(buffer))
                            : RunningTimeNs() - frames * 1'000'000'000 / rate_;
  stamps_.Add(stamp, frames, GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT));
  unstamped_.push_back({sample, leadNs_, 0});
  return true;
}

void SoundPump::Stamp(int64_t nowNs) {
  // The pipeline's clock is the monotonic one; only its distance from now is
  // carried over.
  const int64_t toMonotonic = MonotonicNs() - RunningTimeNs();
  while (const std::optional<int64_t> time = stamps_.Next(nowNs)) {
    stamps_.Take(*time);
    Held held = unstamped_.front();
    unstamped_.pop_front();
    held.timeNs = *time;
    GstBuffer* buffer = gst_sample_get_buffer(held.sample);
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      alignment_.AddCaptured(*time + toMonotonic, reinterpret_cast<const float*>(map.data), kChannels,
                             static_cast<int64_t>(map.size / (sizeof(float) * kChannels)), rate_);
      gst_buffer_unmap(buffer, &map);
    }
    held_.push_back(held);
  }
}

void SoundPump::PlaceHeld(int64_t untilNs) {
  while (!held_.empty() && held_.front().timeNs < untilNs) {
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
  const int64_t time = TrackTimeOf(held.timeNs, LeadFor(held.timeNs, held.leadNs)) - primingNs_;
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
