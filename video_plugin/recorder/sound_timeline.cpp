#include "recorder/sound_timeline.h"

#include <algorithm>

namespace omvia {

namespace {
constexpr int64_t kNsPerSecond = 1'000'000'000;
}

int64_t SoundTimeline::SampleAt(int64_t timeNs) const {
  // Split so a long recording does not overflow: seconds, then the rest.
  return timeNs / kNsPerSecond * rate_ + timeNs % kNsPerSecond * rate_ / kNsPerSecond;
}

int64_t SoundTimeline::TimeOf(int64_t sample) const {
  return sample / rate_ * kNsPerSecond + sample % rate_ * kNsPerSecond / rate_;
}

SoundTimeline::Placement SoundTimeline::Place(int64_t timeNs, int64_t count) {
  if (timeNs >= 0) return PlaceFromStart(timeNs, count);
  const int64_t early = std::min(count, SampleAt(-timeNs));
  if (early == count) return {0, count};
  Placement placement = PlaceFromStart(0, count - early);
  placement.skip = std::min(count, placement.skip + early);
  return placement;
}

SoundTimeline::Placement SoundTimeline::PlaceFromStart(int64_t timeNs, int64_t count) {
  Placement placement;
  int64_t offset = SampleAt(timeNs) - written_;
  // What is left of an overlap longer than the blocks before is cut too,
  // however short it is by now.
  const bool cutting = cutOwed_ > 0 && offset < 0;
  if (!cutting && offset >= -tolerance_ && offset <= tolerance_) {
    averageOffset_ = 0.9 * averageOffset_ + 0.1 * static_cast<double>(offset);
    if (averageOffset_ > -tolerance_ / 3.0 && averageOffset_ < tolerance_ / 3.0) return placement;
    offset = static_cast<int64_t>(averageOffset_);
  }
  averageOffset_ = 0;
  if (offset > 0) placement.silence = offset;
  if (offset < 0) placement.skip = std::min(count, -offset);
  cutOwed_ = offset < 0 ? -offset - placement.skip : 0;
  return placement;
}

int64_t SoundTimeline::SilenceToCatchUp(int64_t nowNs, int64_t allowanceNs) const {
  if (SampleAt(nowNs) - written_ <= SampleAt(2 * allowanceNs)) return 0;
  return SampleAt(nowNs - allowanceNs) - written_;
}

}  // namespace omvia
