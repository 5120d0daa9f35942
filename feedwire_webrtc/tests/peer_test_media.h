// The engine and WebRTC factory a receiver peer test runs on: module
// callbacks arrive on the Qt event loop, candidates include loopback.
#pragma once

#include <QCoreApplication>

#include "engine/plugin_registrar.h"
#include "webrtc_plugin/peer_connection_factory.h"

struct PeerTestMedia {
  engine::Engine engine{[](std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
  }};
  omvia_webrtc::PeerConnectionFactory factory{[this](std::function<void()> task) { engine.post(std::move(task)); },
                                              engine.textures(), {"127.0.0.1"}};
};
