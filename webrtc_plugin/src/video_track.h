// A remote video track: frames decoded on GStreamer's threads are handed to
// the listeners (renderers) and counted for the statistics.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoded_frame.h"
#include "webrtc_plugin/media_stream.h"

namespace omvia_webrtc {

class FrameListener {
 public:
  virtual ~FrameListener() = default;
  virtual void onFrame(const std::shared_ptr<const DecodedFrame>& frame) = 0;
};

struct DecodedVideoStats {
  uint32_t ssrc = 0;          // of the RTP packets received, 0 before the first
  uint64_t bytesReceived = 0;  // RTP packet bytes received
  uint64_t framesDecoded = 0;
  double framesPerSecond = 0;
  int width = 0;
  int height = 0;
};

class VideoTrack final : public MediaStreamTrack {
 public:
  VideoTrack(std::string id, std::string mimeType);
  const std::string& id() const override { return id_; }
  const std::string& kind() const override { return kind_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }

  const std::string& mimeType() const { return mimeType_; }
  void addListener(FrameListener* listener);
  // Returns once a delivery to that listener in progress has finished.
  void removeListener(FrameListener* listener);
  // On a streaming thread: one RTP packet received, one frame decoded.
  void countPacket(uint32_t ssrc, size_t bytes);
  void deliver(const std::shared_ptr<const DecodedFrame>& frame);
  DecodedVideoStats stats() const;

 private:
  using Clock = std::chrono::steady_clock;
  const std::string id_;
  const std::string kind_ = "video";
  const std::string mimeType_;
  std::atomic<bool> enabled_{true};
  std::mutex listenersMutex_;
  std::vector<FrameListener*> listeners_;
  mutable std::mutex statsMutex_;
  std::deque<Clock::time_point> recentFrames_;  // arrival times within the last second
  DecodedVideoStats stats_;
};

}  // namespace omvia_webrtc
