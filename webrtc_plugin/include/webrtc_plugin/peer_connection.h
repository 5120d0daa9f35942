// A WebRTC peer connection that answers a remote offer. Every callback and
// completion runs on the application's main thread (through the dispatcher
// the factory was given); the calls themselves are made from that thread.
#pragma once

#include <functional>
#include <optional>

#include "webrtc_plugin/media_stream.h"
#include "webrtc_plugin/types.h"

namespace omvia_webrtc {

class PeerConnection {
 public:
  virtual ~PeerConnection() = default;

  virtual void setOnIceCandidate(std::function<void(const IceCandidate&)> callback) = 0;
  virtual void setOnConnectionState(std::function<void(PeerConnectionState)> callback) = 0;
  virtual void setOnTrack(std::function<void(const TrackEvent&)> callback) = 0;

  virtual void setRemoteDescription(const SessionDescription& description, Done done) = 0;
  virtual void addIceCandidate(const IceCandidate& candidate, Done done) = 0;
  virtual std::optional<SessionDescription> remoteDescription() const = 0;
  virtual void createAnswer(const Constraints& constraints, DescriptionDone done) = 0;
  virtual void setLocalDescription(const SessionDescription& description, Done done) = 0;
  virtual void getStats(StatsDone done) = 0;
  virtual PeerConnectionState connectionState() const = 0;
  // Stops all media; pending completions finish with an error. Idempotent.
  virtual void close() = 0;
};

}  // namespace omvia_webrtc
