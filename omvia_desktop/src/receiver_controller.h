// The single owner of the receiver's run-time state: the signaling server and
// the phones connected through it, the native pipeline's statistics and the
// stream of user notices. Every screen reads its state and calls its
// operations; it emits changed() after every change of state and notice()
// for every message meant for the user.
//
// All of it runs on the application's event loop; operations that wait are
// coroutines.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>
#include <vector>

#include "effects/output_settings.h"
#include "native/omvia_native.h"
#include "net/local_addresses.h"
#include "notice.h"
#include "phone_slot.h"
#include "signaling_server.h"
#include "store.h"

namespace omvia::app {

struct ReceiverControllerOptions {
  feedwire::SignalingServerOptions server;
  std::chrono::milliseconds pollInterval{1000};
};

class ReceiverController : public QObject {
  Q_OBJECT

 public:
  using Options = ReceiverControllerOptions;

  ReceiverController(Store& store, OmviaNative& native, QObject* parent = nullptr, Options options = {});
  ~ReceiverController() override;

  // Local addresses, the signaling server, then the one-second poll. Throws
  // when the server finds no free port.
  QCoro::Task<> start();
  // Stops the poll, a recording and the virtual camera, closes every phone
  // and stops the server.
  QCoro::Task<> shutdown();

  // Stores the name and restarts the server under it: every phone is dropped.
  QCoro::Task<> rename(const QString& name);
  QCoro::Task<> setRequirePin(bool value);
  // A new PIN; trusted phones must pair again. Connected phones stay.
  void rotatePin();
  // The phone must pair with the PIN again; a connected one stays connected.
  void forgetDevice(const QString& deviceId);
  QCoro::Task<> refreshAddresses();
  // Ends that phone's session ("kicked"); its slot goes when the session ends.
  QCoro::Task<> disconnect(PhoneSlot* slot);
  // Makes a connected phone the active one.
  QCoro::Task<> setActive(PhoneSlot* slot);

  // "omvia://host:port?pin=..&name=..&id=..[&alt=..]" for the QR code.
  QString pairingUri() const;

  // The connected phones, by slot number ("slots" is taken by Qt's keywords).
  const std::vector<PhoneSlot*>& phoneSlots() const { return slots_; }
  PhoneSlot* activeSlot() const { return activeSlot_; }
  const QList<feedwire::LocalAddress>& addresses() const { return addresses_; }
  int port() const { return port_; }
  const PipelineStats& stats() const { return stats_; }
  bool recording() const { return recording_; }
  const VirtualCameraStatus& vcamStatus() const { return vcamStatus_; }
  const OutputSettings& output() const { return output_; }
  QString receiverName() const { return store_.receiverName(); }
  QString pin() const { return store_.pin(); }
  bool requirePin() const { return store_.requirePin(); }

 signals:
  void changed();
  void notice(const omvia::app::Notice& notice);

 private:
  bool _authorize(const feedwire::HelloMessage& hello) const;
  QCoro::Task<> _startServer();
  QCoro::Task<> _stopServer();
  QCoro::Task<> _restartServer();
  QCoro::Task<> _closeAllSlots();
  void _subscribe();
  void _unsubscribe();
  void _onReject(const feedwire::HelloMessage& hello, feedwire::RejectReason reason);
  QCoro::Task<> _onSession(std::shared_ptr<feedwire::SenderSession> session);
  QCoro::Task<> _onSessionDone(PhoneSlot* slot);
  void _onSlotChanged();
  QCoro::Task<> _poll();
  void _publish(Notice notice);
  void _removeSlot(PhoneSlot* slot);
  bool _isCurrent(const std::shared_ptr<feedwire::SenderSession>& session) const;

  Store& store_;
  OmviaNative& native_;
  Options options_;
  std::unique_ptr<feedwire::SignalingServer> server_;
  QList<QMetaObject::Connection> serverConnections_;
  QTimer* pollTimer_ = nullptr;
  bool polling_ = false;
  int port_ = 47800;
  QList<feedwire::LocalAddress> addresses_;
  std::vector<PhoneSlot*> slots_;
  PhoneSlot* activeSlot_ = nullptr;
  OutputSettings output_;
  PipelineStats stats_;
  VirtualCameraStatus vcamStatus_;
  bool recording_ = false;
};

}  // namespace omvia::app
