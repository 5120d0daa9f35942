/*
 * Gives the WebRTC module's exports their function types. Each call looks the name up again and
 * passes a null result through. The casts are unchecked, so the types must match what the module
 * exports.
 */
#include "plugin/frame_sink_locator.h"

namespace omvia_native {

OmviaSetFrameSinkFn FindFrameSinkHook() {
  return reinterpret_cast<OmviaSetFrameSinkFn>(FindWebRtcExport(omvia::kSetFrameSinkExport));
}

OmviaFramePresentationTimeFn FindFramePresentationTime() {
  return reinterpret_cast<OmviaFramePresentationTimeFn>(FindWebRtcExport(omvia::kFramePresentationTimeExport));
}

OmviaFramePresentationTimeGuessedFn FindFramePresentationTimeGuessed() {
  return reinterpret_cast<OmviaFramePresentationTimeGuessedFn>(
      FindWebRtcExport(omvia::kFramePresentationTimeGuessedExport));
}

OmviaPlayedLoudnessFn FindPlayedLoudness() {
  return reinterpret_cast<OmviaPlayedLoudnessFn>(FindWebRtcExport(omvia::kPlayedLoudnessExport));
}

}  // namespace omvia_native
