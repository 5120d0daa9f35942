// Announces the receiver on the local network as a DNS-SD service of type
// "_omvia._tcp", so phones can list it without the pairing code. The
// platform's responder does the announcing on its own thread; its events
// come back here on the event loop.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "dns_sd_responder.h"

namespace feedwire {

class AdvertiseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ReceiverAdvertiser : public QObject {
  Q_OBJECT

 public:
  explicit ReceiverAdvertiser(QObject* parent = nullptr,
                              std::unique_ptr<DnsSdResponder> responder = makeDnsSdResponder(),
                              std::chrono::milliseconds answerLimit = std::chrono::seconds(5));
  ~ReceiverAdvertiser() override;

  // Replaces any current announcement. Returns once the responder has taken
  // it; throws AdvertiseError when it cannot (no responder running: the
  // announcement is then made as soon as one starts).
  QCoro::Task<> start(const QString& id, const QString& name, bool requirePin, int port);
  // Withdraws the current announcement, if any.
  QCoro::Task<> stop();

  bool announcing() const { return announcing_; }
  // True once the network can see the announcement.
  bool established() const { return state_ == ResponderState::established && announcing_; }
  // The name in use: the one asked for, or the responder's alternative after
  // a collision with another host.
  const QString& announcedName() const { return name_; }

 signals:
  void stateChanged();

 private:
  void onEvent(quint64 generation, const ResponderEvent& event);

  std::unique_ptr<DnsSdResponder> responder_;
  std::chrono::milliseconds answerLimit_;
  quint64 generation_ = 0;
  bool announcing_ = false;
  bool answered_ = false;
  ResponderState state_ = ResponderState::waiting;
  QString name_;
  QString detail_;
};

}  // namespace feedwire
