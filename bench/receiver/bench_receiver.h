// What the receiver benchmarks share: the engine, the WebRTC factory on
// 127.0.0.1 and a signaling server that admits every phone (the phone
// simulator's page origin allowed). Each new session goes to accept().
#pragma once

#include <QCoreApplication>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

#include "engine/plugin_registrar.h"
#include "receiver_peer_phone_sim.h"
#include "signaling_server.h"
#include "webrtc_plugin/peer_connection_factory.h"

namespace omvia_bench {

class BenchReceiver {
 public:
  BenchReceiver(const BenchReceiver&) = delete;
  BenchReceiver& operator=(const BenchReceiver&) = delete;

 protected:
  BenchReceiver()
      : engine_([](std::function<void()> task) {
          QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
        }),
        factory_([this](std::function<void()> task) { engine_.post(std::move(task)); }, engine_.textures(),
                 {"127.0.0.1"}),
        server_([](const feedwire::HelloMessage&) { return true; }, QStringLiteral("bench"), QStringLiteral("Bench"),
                options()) {
    port_ = QCoro::waitFor(server_.start());
    QObject::connect(&server_, &feedwire::SignalingServer::onSession,
                     [this](std::shared_ptr<feedwire::SenderSession> session) { accept(std::move(session)); });
  }
  virtual ~BenchReceiver() { stop(); }

  // No more frames or sessions reach the benchmark; its destructor calls this
  // first, while what its listeners use still lives.
  void stop() {
    engine_.textures().setFrameListener(nullptr);
    if (!stopped_) QCoro::waitFor(server_.stop());
    stopped_ = true;
  }

  virtual void accept(std::shared_ptr<feedwire::SenderSession> session) = 0;
  // Where a phone connects.
  QString url() const { return QStringLiteral("ws://127.0.0.1:%1/ws").arg(port_); }

  engine::Engine engine_;
  omvia_webrtc::PeerConnectionFactory factory_;
  feedwire::SignalingServer server_;

 private:
  static feedwire::SignalingServerOptions options() {
    feedwire::SignalingServerOptions options;
    options.allowedOrigins = {feedwire::testing::PhoneSim::kOrigin};
    return options;
  }

  quint16 port_ = 0;
  bool stopped_ = false;
};

}  // namespace omvia_bench
