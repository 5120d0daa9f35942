// The receiver side of a ReceiverPeer test: the Qt application and the real
// signaling server, started on a loopback port, handing every admitted
// session to the test.
#pragma once

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

#include "signaling_server.h"

// The process's Qt application, made by the first test that needs one.
inline void ensureCoreApplication() {
  static int argc = 1;
  static char name[] = "omvia_peer_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// Admits the phones that say this PIN.
inline std::function<bool(const feedwire::HelloMessage&)> admitPin(std::string pin) {
  return [pin = std::move(pin)](const feedwire::HelloMessage& hello) { return hello.pin == pin; };
}

struct PeerTestServer {
  using Admit = std::function<bool(const feedwire::HelloMessage&)>;
  using Sessions = std::function<void(std::shared_ptr<feedwire::SenderSession>)>;

  // Admits the phones `admit` accepts (every one by default), from web pages
  // of `allowedOrigins` too.
  explicit PeerTestServer(Sessions onSession, Admit admit = [](const feedwire::HelloMessage&) { return true; },
                          QStringList allowedOrigins = {})
      : server(std::make_unique<feedwire::SignalingServer>(std::move(admit), QStringLiteral("rx-test"),
                                                           QStringLiteral("Test receiver"),
                                                           feedwire::SignalingServerOptions{.allowedOrigins = allowedOrigins})) {
    port = QCoro::waitFor(server->start());
    QObject::connect(server.get(), &feedwire::SignalingServer::onSession, std::move(onSession));
  }
  ~PeerTestServer() { QCoro::waitFor(server->stop()); }
  PeerTestServer(const PeerTestServer&) = delete;
  PeerTestServer& operator=(const PeerTestServer&) = delete;

  std::unique_ptr<feedwire::SignalingServer> server;
  quint16 port = 0;
};
