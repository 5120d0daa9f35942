// What a ReceiverController needs besides its store, for tests that start a
// real one: a native channel with nothing behind it and the WebRTC factory on
// loopback.
#pragma once

#include <QCoreApplication>

#include "receiver_controller.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia::app::testing {

struct ControllerParts {
  engine::Messenger messenger;
  OmviaNative native{messenger};
  engine::Engine engine{[](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  }};
  omvia_webrtc::PeerConnectionFactory webrtc{[this](std::function<void()> task) { engine.post(std::move(task)); },
                                             engine.textures(), {"127.0.0.1"}};
};

}  // namespace omvia::app::testing
