// Puts a KeyFrameGate into a video branch of the pipeline.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

#include "key_frame_gate.h"

namespace omvia_webrtc {

// Watches the RTP packets leaving `rtpPad` (webrtcbin's source pad of the
// track), drops damaged coded frames at `decoderSink`, notes the pictures
// leaving `decoderSource`, and sends due key frame requests upstream through
// `rtpPad`, which the RTP session turns into RTCP picture loss indications.
std::shared_ptr<KeyFrameGate> installKeyFrameRecovery(GstPad* rtpPad, GstPad* decoderSink, GstPad* decoderSource,
                                                      const std::string& encoding);

}  // namespace omvia_webrtc
