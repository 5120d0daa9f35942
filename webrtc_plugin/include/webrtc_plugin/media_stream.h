// Remote media: tracks grouped into the streams the sender declared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace omvia_webrtc {

class MediaStreamTrack {
 public:
  virtual ~MediaStreamTrack() = default;
  virtual const std::string& id() const = 0;
  virtual const std::string& kind() const = 0;  // "audio" or "video"
  virtual bool enabled() const = 0;
  // A disabled audio track plays silence; a disabled video track stops
  // delivering frames to its renderers and frame sinks.
  virtual void setEnabled(bool enabled) = 0;
};

// Used on the application's main thread only.
class MediaStream {
 public:
  explicit MediaStream(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }
  std::vector<std::shared_ptr<MediaStreamTrack>> getTracks() const { return tracks_; }
  std::vector<std::shared_ptr<MediaStreamTrack>> getAudioTracks() const { return tracksOfKind("audio"); }
  std::vector<std::shared_ptr<MediaStreamTrack>> getVideoTracks() const { return tracksOfKind("video"); }
  void addTrack(std::shared_ptr<MediaStreamTrack> track);

 private:
  std::vector<std::shared_ptr<MediaStreamTrack>> tracksOfKind(const std::string& kind) const;
  std::string id_;
  std::vector<std::shared_ptr<MediaStreamTrack>> tracks_;
};

struct TrackEvent {
  std::shared_ptr<MediaStreamTrack> track;
  std::vector<std::shared_ptr<MediaStream>> streams;
  std::optional<std::string> mid;
};

}  // namespace omvia_webrtc
