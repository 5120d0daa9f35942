// What a ReceiverController needs besides its store, for tests that start a
// real one: a native channel with nothing behind it and the WebRTC factory on
// loopback.
#pragma once

#include "peer_test_media.h"
#include "receiver_controller.h"

namespace omvia::app::testing {

struct ControllerParts : PeerTestMedia {
  engine::Messenger messenger;
  OmviaNative native{messenger};
  omvia_webrtc::PeerConnectionFactory& webrtc = factory;
};

}  // namespace omvia::app::testing
