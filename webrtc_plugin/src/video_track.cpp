/*
 * Counts packets and frames under one mutex and hands frames to listeners under another, so
 * reading the statistics does not wait for a slow renderer.
 */
#include "video_track.h"

#include <algorithm>

namespace omvia_webrtc {

namespace {
constexpr auto kFpsWindow = std::chrono::seconds(1);
}

VideoTrack::VideoTrack(std::string id, std::string mimeType) : id_(std::move(id)), mimeType_(std::move(mimeType)) {}

void VideoTrack::addListener(FrameListener* listener) {
  std::lock_guard lock(listenersMutex_);
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void VideoTrack::removeListener(FrameListener* listener) {
  std::lock_guard lock(listenersMutex_);
  std::erase(listeners_, listener);
}

void VideoTrack::countPacket(uint32_t ssrc, size_t bytes) {
  std::lock_guard lock(statsMutex_);
  stats_.ssrc = ssrc;
  stats_.bytesReceived += bytes;
}

void VideoTrack::deliver(const std::shared_ptr<const DecodedFrame>& frame) {
  {
    std::lock_guard lock(statsMutex_);
    auto now = Clock::now();
    recentFrames_.push_back(now);
    while (!recentFrames_.empty() && now - recentFrames_.front() > kFpsWindow) recentFrames_.pop_front();
    ++stats_.framesDecoded;
    stats_.width = frame->width();
    stats_.height = frame->height();
  }
  // A disabled track keeps counting frames, as the statistics above are already updated.
  if (!enabled_) return;
  std::lock_guard lock(listenersMutex_);
  // The mutex stays held during the calls, which is what makes removeListener wait. A listener
  // must therefore not add or remove listeners from onFrame: the mutex is not recursive.
  for (FrameListener* listener : listeners_) listener->onFrame(frame);
}

DecodedVideoStats VideoTrack::stats() const {
  std::lock_guard lock(statsMutex_);
  DecodedVideoStats result = stats_;
  auto now = Clock::now();
  // Old entries are dropped only on delivery, so they are filtered again here; otherwise a stalled
  // stream would keep its last rate.
  result.framesPerSecond =
      double(std::count_if(recentFrames_.begin(), recentFrames_.end(), [&](auto t) { return now - t <= kFpsWindow; }));
  return result;
}

}  // namespace omvia_webrtc
