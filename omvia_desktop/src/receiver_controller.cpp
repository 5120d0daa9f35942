#include "receiver_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "background_task.h"
#include "feedwire/limits.h"
#include "feedwire/pairing.h"
#include "outside_text.h"
#include "pin_check.h"

namespace omvia::app {

namespace {

constexpr int kMaxOutputHeight = 2160;

QString rejectNoticeKey(feedwire::RejectReason reason) {
  switch (reason) {
    case feedwire::RejectReason::badPin:
      return QStringLiteral("badPin");
    case feedwire::RejectReason::versionMismatch:
      return QStringLiteral("versionMismatch");
    default:
      return QStringLiteral("busy");
  }
}

}  // namespace

ReceiverController::ReceiverController(Store& store, OmviaNative& native, omvia_webrtc::PeerConnectionFactory& webrtc,
                                       QObject* parent, Options options)
    : QObject(parent),
      store_(store),
      native_(native),
      webrtc_(webrtc),
      options_(std::move(options)),
      output_(store.output()),
      audioOutputId_(store.audioOutputId()),
      advertiser_(new feedwire::ReceiverAdvertiser(this)),
      firewall_(std::make_shared<Firewall>(options_.firewall)) {
  pollTimer_ = new QTimer(this);
  pollTimer_->setInterval(options_.pollInterval);
  connect(pollTimer_, &QTimer::timeout, this, [this] {
    if (!polling_) guarded(_poll(), "poll");
  });
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(options_.saveDelay);
  connect(saveTimer_, &QTimer::timeout, this, [this] { store_.setOutput(output_); });
}

ReceiverController::~ReceiverController() {
  // A change still waiting for its save delay is not lost.
  if (saveTimer_->isActive()) store_.setOutput(output_);
}

QCoro::Task<> ReceiverController::start() {
  addresses_ = co_await feedwire::localIPv4Addresses();
  co_await _startServer();
  guarded(checkFirewall(), "firewall check");  // its answer arrives later
  // The receiver runs on without the native pipeline: phones still connect
  // and show in the window.
  try {
    previewTextureId_ = co_await native_.createPreviewTexture();
    co_await _applyPreviewMode();
    co_await _applyOutput();
  } catch (const OmviaNativeException& e) {
    qWarning().noquote() << "omvia: setting up the native pipeline failed:" << e.what();
  }
  try {
    co_await _renderPlaceholder();
    co_await _loadStoredImages();
  } catch (const OmviaNativeException& e) {
    qWarning().noquote() << "omvia: sending the pictures failed:" << e.what();
  }
  try {
    vcamStatus_ = co_await native_.virtualCameraStatus();
    if (store_.vcamAutoStart()) co_await setVirtualCamera(true, true);
  } catch (const OmviaNativeException& e) {
    qWarning().noquote() << "omvia: reading the virtual camera failed:" << e.what();
  }
  co_await refreshAudioOutputs();
  _startUsbBridge();
  pollTimer_->start();
  emit changed();
}

QCoro::Task<> ReceiverController::shutdown() {
  pollTimer_->stop();
  if (adb_) adb_->stop();
  _unsubscribe();
  try {
    if (recording_) {
      co_await native_.stopRecording();
      recording_ = false;
    }
    co_await native_.stopVirtualCamera();
  } catch (const OmviaNativeException& e) {
    qWarning().noquote() << "omvia: stopping the native pipeline failed:" << e.what();
  }
  co_await _closeAllSlots();
  co_await _stopServer();
  emit changed();
}

QCoro::Task<> ReceiverController::rename(const QString& name) {
  store_.setReceiverName(name);
  co_await _restartServer();
}

QCoro::Task<> ReceiverController::setRequirePin(bool value) {
  store_.setRequirePin(value);
  if (server_) co_await _advertise();  // the announcement carries the flag
  emit changed();
}

void ReceiverController::rotatePin() {
  store_.rotatePin();
  emit changed();
}

void ReceiverController::forgetDevice(const QString& deviceId) {
  store_.forget(deviceId);
  emit changed();
}

QCoro::Task<> ReceiverController::refreshAddresses() {
  addresses_ = co_await feedwire::localIPv4Addresses();
  emit changed();
}

QCoro::Task<> ReceiverController::disconnect(PhoneSlot* slot) {
  if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end()) co_return;
  auto session = slot->session();
  co_await session->close(std::string("kicked"));
}

QCoro::Task<> ReceiverController::setActive(PhoneSlot* slot) {
  if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end()) co_return;
  activeSlot_ = slot;
  QPointer<PhoneSlot> guard(slot);
  co_await slot->ensureFrameTap();
  if (guard && guard == activeSlot_ && slot->tapAttached() && slot->textureId()) {
    co_await _sendActiveSource(*slot->textureId());
  }
  emit changed();
}

// Phones come and go even when the native side fails to switch to them.
QCoro::Task<> ReceiverController::_activate(PhoneSlot* slot) {
  try {
    co_await setActive(slot);
  } catch (const OmviaNativeException& e) {
    qWarning().noquote() << "omvia: switching the native source failed:" << e.what();
  }
}

QCoro::Task<> ReceiverController::_sendActiveSource(int64_t textureId) {
  activeTextureId_ = textureId;
  co_await native_.setActiveSource(textureId);
  co_await native_.setPreviewEnabled(true);
}

OutputSettings ReceiverController::output() const {
  OutputSettings effective = output_;
  if (effective.height > kMaxOutputHeight) {
    const double width = std::round(double(output_.width) * kMaxOutputHeight / output_.height);
    effective.width = int(width) / 4 * 4;
    effective.height = kMaxOutputHeight;
  }
  return effective;
}

QCoro::Task<> ReceiverController::updateOutput(const OutputSettings& settings) {
  output_ = settings;
  emit changed();
  saveTimer_->start();  // restarts a running delay
  co_await _applyOutput();
}

QCoro::Task<> ReceiverController::_applyOutput() {
  const OutputSettings effective = output();
  const bool needsModel = effective.autoFrame ||
                          (effective.background.mode != BackgroundMode::none && !effective.chroma.enabled);
  if (needsModel && !segmenterLoaded_) co_await _loadSegmenter();
  co_await native_.configure(effective);
}

QCoro::Task<> ReceiverController::_loadSegmenter() {
  QString path = options_.segmenterModel;
  if (path.isEmpty()) {
    path = QDir(QCoreApplication::applicationDirPath())
               .filePath(QStringLiteral("data/assets/models/selfie_segmentation.onnx"));
  }
  try {
    co_await native_.loadSegmenter(QDir::toNativeSeparators(path).toStdString());
    segmenterLoaded_ = true;
    segmenterError_.reset();
  } catch (const OmviaNativeException& e) {
    // The output is configured anyway; the next output that needs the model tries again.
    segmenterError_ = QString::fromStdString(e.message());
    _publish({QStringLiteral("segmenterFailed"), {}, true, segmenterError_});
  }
  emit changed();
}

QString ReceiverController::pairingUri() const {
  feedwire::PairingInfo info;
  info.host = addresses_.isEmpty() ? std::string("127.0.0.1") : addresses_.first().address.toStdString();
  info.port = port_;
  info.pin = store_.pin().toStdString();
  info.name = store_.receiverName().toStdString();
  info.id = store_.receiverId().toStdString();
  for (qsizetype i = 1; i < addresses_.size(); ++i) info.alt.push_back(addresses_[i].address.toStdString());
  return QString::fromStdString(info.toUri());
}

bool ReceiverController::_authorize(const feedwire::HelloMessage& hello) const {
  if (!store_.requirePin()) return true;
  if (pinMatches(hello.pin, store_.pin().toStdString())) return true;
  // A hello without a device id names no phone, so it can never be a trusted one.
  return !hello.deviceId.empty() && store_.trusted().contains(QString::fromStdString(hello.deviceId));
}

QCoro::Task<> ReceiverController::_startServer() {
  feedwire::SignalingServerOptions serverOptions = options_.server;
  serverOptions.allowedOrigins += store_.allowedOrigins();
  auto server = std::make_unique<feedwire::SignalingServer>(
      [this](const feedwire::HelloMessage& hello) { return _authorize(hello); }, store_.receiverId(),
      store_.receiverName(), serverOptions);
  port_ = co_await server->start();
  server_ = std::move(server);
  _subscribe();
  if (adb_) adb_->setPort(port_);
  co_await _advertise();
}

void ReceiverController::_subscribe() {
  serverConnections_ << connect(server_.get(), &feedwire::SignalingServer::onSession, this,
                                [this](std::shared_ptr<feedwire::SenderSession> session) {
                                  guarded(_onSession(std::move(session)), "phone admission");
                                });
  serverConnections_ << connect(server_.get(), &feedwire::SignalingServer::onReject, this,
                                &ReceiverController::_onReject);
}

void ReceiverController::_unsubscribe() {
  for (const auto& connection : serverConnections_) QObject::disconnect(connection);
  serverConnections_.clear();
}

QCoro::Task<> ReceiverController::_stopServer() {
  _unsubscribe();
  co_await advertiser_->stop();
  if (!server_) co_return;
  std::unique_ptr<feedwire::SignalingServer> server = std::move(server_);
  co_await server->stop();
}

QCoro::Task<> ReceiverController::_restartServer() {
  _unsubscribe();
  co_await _closeAllSlots();
  co_await _stopServer();
  co_await _startServer();
  emit changed();
}

// The slots leave the list before they close, so their session ends publish
// no "disconnected": the phones go because the receiver stops or restarts.
QCoro::Task<> ReceiverController::_closeAllSlots() {
  const std::vector<PhoneSlot*> closing = std::move(slots_);
  slots_.clear();
  activeSlot_ = nullptr;
  activeTextureId_.reset();
  for (PhoneSlot* slot : closing) {
    QObject::disconnect(slot, &PhoneSlot::changed, this, nullptr);
    co_await slot->close();
    slot->deleteLater();
  }
}

void ReceiverController::_onReject(const feedwire::HelloMessage& hello, feedwire::RejectReason reason) {
  // Anyone may be refused: the name is cut to what a phone's name can be.
  const auto name = QString::fromStdString(hello.name.substr(0, feedwire::kMaxNameChars * 4));
  _publish({rejectNoticeKey(reason), {}, true, capText(name, feedwire::kMaxNameChars)});
}

bool ReceiverController::_isCurrent(const std::shared_ptr<feedwire::SenderSession>& session) const {
  if (!session->isOpen() || !server_) return false;
  const auto& open = server_->sessions();
  return std::any_of(open.begin(), open.end(), [&](const auto& entry) { return entry.second == session; });
}

QCoro::Task<> ReceiverController::_onSession(std::shared_ptr<feedwire::SenderSession> session) {
  const QString deviceId = QString::fromStdString(session->hello().deviceId);
  if (!deviceId.isEmpty()) store_.trust(deviceId);
  store_.rememberName(deviceId, QString::fromStdString(session->hello().name));

  // A reconnecting phone: its previous slot goes first, without a notice.
  std::vector<PhoneSlot*> previous;
  std::copy_if(slots_.begin(), slots_.end(), std::back_inserter(previous),
               [&](PhoneSlot* slot) { return slot->deviceId() == deviceId; });
  bool replacesActive = false;
  for (PhoneSlot* old : previous) {
    replacesActive = replacesActive || old == activeSlot_;
    _removeSlot(old);
    co_await old->close();
    old->deleteLater();
  }

  // The phone may have left, or connected once more, while the old slots closed.
  if (!_isCurrent(session)) {
    if (!activeSlot_ && !slots_.empty()) co_await _activate(slots_.front());
    emit changed();
    co_return;
  }

  auto* slot = new PhoneSlot(std::make_unique<feedwire::ReceiverPeer>(session, webrtc_, options_.peer), webrtc_,
                              native_, this);
  connect(slot, &PhoneSlot::changed, this, &ReceiverController::_onSlotChanged);
  slots_.push_back(slot);
  std::stable_sort(slots_.begin(), slots_.end(), [](PhoneSlot* a, PhoneSlot* b) { return a->slot() < b->slot(); });
  // Handled on the next turn of the event loop: a session closed because its
  // phone connected again ends before the new session is announced, and the
  // announcement must find the old slot still listed to hand over its place.
  connect(
      session.get(), &feedwire::SenderSession::closed, slot,
      [this, slot] { guarded(_onSessionDone(slot), "phone departure"); }, Qt::QueuedConnection);
  QPointer<PhoneSlot> guard(slot);
  try {
    co_await slot->init();
  } catch (const std::exception& e) {
    // Without a frame tap the phone still shows; the poll retries the tap.
    qWarning().noquote() << "omvia: frame tap of" << logText(slot->name()) << "failed:" << logText(e.what(), 512);
  }
  if (!guard) co_return;
  if (!activeSlot_ || replacesActive) co_await _activate(slot);
  _publish({QStringLiteral("connectedTo"), {{QStringLiteral("name"), slot->name()}}, false, std::nullopt});
  emit changed();
}

void ReceiverController::_removeSlot(PhoneSlot* slot) {
  slots_.erase(std::remove(slots_.begin(), slots_.end(), slot), slots_.end());
  QObject::disconnect(slot, &PhoneSlot::changed, this, nullptr);
  if (slot == activeSlot_) {
    activeSlot_ = nullptr;
    activeTextureId_.reset();
  }
}

QCoro::Task<> ReceiverController::_onSessionDone(PhoneSlot* slot) {
  if (std::find(slots_.begin(), slots_.end(), slot) == slots_.end()) co_return;
  _removeSlot(slot);
  // The lowest remaining slot takes over from a departing active phone.
  if (!activeSlot_ && !slots_.empty()) co_await _activate(slots_.front());
  co_await slot->close();
  // The picture-in-picture phone has gone: the output shows none.
  if (output_.pipSource >= 0 && std::none_of(slots_.begin(), slots_.end(), [&](PhoneSlot* s) {
        return s->textureId() == std::optional<int64_t>(output_.pipSource);
      })) {
    OutputSettings withoutPip = output_;
    withoutPip.pipSource = -1;
    try {
      co_await updateOutput(withoutPip);
    } catch (const OmviaNativeException& e) {
      qWarning().noquote() << "omvia: configuring the output failed:" << e.what();
    }
  }
  _publish({QStringLiteral("disconnected"), {}, false, slot->name()});
  slot->deleteLater();
  emit changed();
}

void ReceiverController::_onSlotChanged() {
  const std::optional<int64_t> id = activeSlot_ ? activeSlot_->textureId() : std::nullopt;
  // The active phone's tap usually attaches only once its stream arrives,
  // after it was made active: it becomes the source and the preview shows it.
  if (id && activeSlot_->tapAttached() && id != activeTextureId_) {
    guarded(_sendActiveSource(*id), "switching the native source");
  }
  emit changed();
}

// A frame tap that could not be attached when the stream arrived is tried
// again while no frames reach the pipeline.
QCoro::Task<> ReceiverController::_recoverFrameTaps() {
  const std::vector<QPointer<PhoneSlot>> snapshot(slots_.begin(), slots_.end());
  for (const QPointer<PhoneSlot>& slot : snapshot) {
    if (!slot || !slot->peer().stream()) continue;
    const bool ok = co_await slot->ensureFrameTap();
    if (ok && slot && slot == activeSlot_ && slot->textureId()) co_await _sendActiveSource(*slot->textureId());
  }
}

QCoro::Task<> ReceiverController::_poll() {
  polling_ = true;
  try {
    stats_ = co_await native_.stats();
    // A recording the native side ended by itself (a write failure, a full disk).
    const bool endedAlone = recording_ && !stats_.recording();
    recording_ = stats_.recording();
    if (endedAlone) _reportRecordingEnd(stats_.recordError());
    if (stats_.vcamRunning() != vcamStatus_.running || stats_.vcamConnected() != vcamStatus_.connected) {
      vcamStatus_ = co_await native_.virtualCameraStatus();
    }
    if (stats_.inFps() <= 0) co_await _recoverFrameTaps();
  } catch (const std::exception& e) {
    qDebug().noquote() << "omvia: native statistics failed:" << e.what();
  }
  polling_ = false;
  emit changed();
}

void ReceiverController::_publish(Notice notice) { emit this->notice(notice); }

}  // namespace omvia::app
