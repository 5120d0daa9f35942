// The audio outputs. Listing the devices and choosing one wait for the sound
// servers' answers without a limit; on the event loop a server that does not
// answer would freeze the window and the console. Both run on threads of
// their own and their results are taken on the event loop when they come.
#include <QCoroFuture>
#include <QPointer>
#include <QtDebug>
#include <algorithm>

#include "background_task.h"
#include "receiver_controller.h"

namespace omvia::app {

QCoro::Task<> ReceiverController::refreshAudioOutputs() {
  using Devices = std::vector<omvia_webrtc::AudioOutputDevice>;
  QFuture<Devices> listing = startDetached<Devices>(webrtc_.audioOutputLister());
  if (!co_await finishedWithin(listing, options_.audioListingWait)) {
    qWarning().noquote() << "omvia: the sound server has not listed its outputs yet; they follow when it does";
    listing.then(this, [this](const Devices& devices) { _takeAudioOutputs(devices); });
    co_return;
  }
  try {
    _takeAudioOutputs(listing.result());
  } catch (const std::exception& e) {
    qWarning().noquote() << "omvia: listing the audio outputs failed:" << e.what();
    _takeAudioOutputs({});
  }
}

void ReceiverController::_takeAudioOutputs(const std::vector<omvia_webrtc::AudioOutputDevice>& devices) {
  audioOutputs_.clear();
  for (const auto& device : devices) {
    audioOutputs_.push_back(
        {QString::fromStdString(device.deviceId), QStringLiteral("audiooutput"), QString::fromStdString(device.label)});
  }
  const auto stored = store_.audioOutputId();
  if (storedAudioOutputPending_ && stored &&
      std::any_of(audioOutputs_.begin(), audioOutputs_.end(),
                  [&](const AudioDevice& device) { return device.deviceId == *stored; })) {
    storedAudioOutputPending_ = false;
    guarded(_playAudioOn(*stored), "playing on the stored audio output");
  }
  emit changed();
}

QCoro::Task<> ReceiverController::selectAudioOutput(std::optional<QString> id) {
  storedAudioOutputPending_ = false;
  audioOutputId_ = id;
  store_.setAudioOutputId(id);
  emit changed();
  if (id) co_await _playAudioOn(*id);
}

QCoro::Task<> ReceiverController::_playAudioOn(QString id) {
  QPointer<ReceiverController> self(this);
  // Made before it is awaited: no temporaries live across the wait.
  QFuture<std::optional<bool>> choice = audioChoices_.start<bool>(
      [select = webrtc_.audioOutputSelector(), device = id.toStdString()] { return select(device); });
  QString failure;
  try {
    const std::optional<bool> known = co_await choice;
    if (known == false) failure = QStringLiteral("no audio output ") + id;
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) _publish({QStringLiteral("audioOutputFailed"), {}, true, failure});
  emit changed();
}

}  // namespace omvia::app
