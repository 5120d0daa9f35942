// Linux form of the camera: a PipeWire video source node "Omvia Camera" that
// carries the sender's pictures to whatever application streams from it, as
// packed BGR or, for consumers that want YUV, as YUY2.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "timing.h"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace omvia {

inline constexpr const char* kCameraNodeName = "Omvia Camera";

class PipeWireCamera {
 public:
  // Null when the format is not acceptable, no PipeWire daemon answers, or
  // another process already publishes the node.
  static std::unique_ptr<PipeWireCamera> Create(int width, int height, float frameRate);
  ~PipeWireCamera();

  void SendFrame(const uint8_t* picture);
  // True while a consumer is linked and the stream runs.
  bool IsConnected() const { return streaming_.load(); }
  bool WaitForConnection(float timeoutSeconds) const;

  // Whether a PipeWire daemon can be reached to publish the node.
  static bool CanPublish();

 private:
  PipeWireCamera(int width, int height, float frameRate);
  bool Connect();
  bool NodePublishedElsewhere();
  static void OnProcess(void* data);
  static void OnStateChanged(void* data, int oldState, int state, const char* error);
  static void OnParamChanged(void* data, uint32_t id, const void* param);

  const int width_;
  const int height_;
  const float frameRate_;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  struct Listener;
  std::unique_ptr<Listener> listener_;
  // Bytes per row in the negotiated layout.
  int Stride() const { return width_ * (yuy2_ ? 2 : 3); }

  int state_ = 0;       // pw_stream_state, under the loop lock
  // Negotiated YUY2 instead of BGR: set on the loop thread, read on the
  // real-time thread that hands pictures out.
  std::atomic<bool> yuy2_{false};
  std::atomic<bool> streaming_{false};

  std::mutex pictureMutex_;
  std::vector<uint8_t> picture_;  // latest picture, handed out on every process cycle
  uint64_t picturesSent_ = 0;
  FramePacer pacing_;
};

}  // namespace omvia
