/*
 * Keeps a stream's tracks in the order they were added and picks them out by kind.
 */
#include "webrtc_plugin/media_stream.h"

#include <algorithm>

namespace omvia_webrtc {

void MediaStream::addTrack(std::shared_ptr<MediaStreamTrack> track) {
  // Compares pointers, so adding the same track object twice has no effect.
  if (std::find(tracks_.begin(), tracks_.end(), track) == tracks_.end()) tracks_.push_back(std::move(track));
}

std::vector<std::shared_ptr<MediaStreamTrack>> MediaStream::tracksOfKind(const std::string& kind) const {
  std::vector<std::shared_ptr<MediaStreamTrack>> result;
  for (const auto& track : tracks_) {
    if (track->kind() == kind) result.push_back(track);
  }
  return result;
}

}  // namespace omvia_webrtc
