// The receiver's handle on one connected phone: for now its signaling
// session, the hello that opened it and its slot number. Observable: emits
// changed() whenever anything a screen may show changes.
#pragma once

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>

#include "signaling_server_session.h"

namespace omvia::app {

class PhoneSlot : public QObject {
  Q_OBJECT

 public:
  explicit PhoneSlot(std::shared_ptr<feedwire::SenderSession> session, QObject* parent = nullptr);

  const std::shared_ptr<feedwire::SenderSession>& session() const { return session_; }
  const feedwire::HelloMessage& hello() const { return hello_; }
  QString name() const { return QString::fromStdString(hello_.name); }
  QString deviceId() const { return QString::fromStdString(hello_.deviceId); }
  // The session's slot number, 0 to 3; the controller keeps its list sorted by it.
  int slot() const { return slot_; }

  // Ends the phone's session. Closing again does nothing more and never fails.
  QCoro::Task<> close();

 signals:
  void changed();

 private:
  std::shared_ptr<feedwire::SenderSession> session_;
  feedwire::HelloMessage hello_;
  int slot_;
};

}  // namespace omvia::app
