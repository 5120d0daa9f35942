// The single owner of the receiver's run-time state: the signaling server and
// the phones connected through it, the active phone, the output settings, the
// native pipeline's statistics, the audio outputs and the stream of user
// notices. Every screen reads its state and calls its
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
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "adb_bridge.h"
#include "audio_device.h"
#include "detached_call.h"
#include "effects/output_settings.h"
#include "firewall.h"
#include "native/omvia_native.h"
#include "net/local_addresses.h"
#include "notice.h"
#include "phone_slot.h"
#include "receiver_advertiser.h"
#include "receiver_peer.h"
#include "signaling_server.h"
#include "store.h"

namespace omvia::app {

struct ReceiverControllerOptions {
  feedwire::SignalingServerOptions server;
  feedwire::ReceiverPeerTimings peer;
  std::chrono::milliseconds pollInterval{1000};
  // Output settings are stored this long after their last change.
  std::chrono::milliseconds saveDelay{600};
  // The segmentation model; empty: "data/assets/models/selfie_segmentation.onnx"
  // beside the executable.
  QString segmenterModel;
  // The USB bridge for Android phones; none: no bridge.
  std::optional<AdbBridgeOptions> usbBridge = AdbBridgeOptions{};
  FirewallOptions firewall;
  // Recordings go to "<videos>/Omvia", snapshots to "<pictures>/Omvia"; empty:
  // the user's videos and pictures folders.
  QString videosFolder;
  QString picturesFolder;
  // How long the start and a refresh wait for the list of audio outputs; a
  // later list is taken when it comes.
  std::chrono::milliseconds audioListingWait{5000};
};


class ReceiverController : public QObject {
  Q_OBJECT

 public:
  using Options = ReceiverControllerOptions;

  // `webrtc` makes the phones' peer connections and renderers and plays their
  // sound; it outlives the controller.
  ReceiverController(Store& store, OmviaNative& native, omvia_webrtc::PeerConnectionFactory& webrtc,
                     QObject* parent = nullptr, Options options = {});
  ~ReceiverController() override;

  // Local addresses, the signaling server, the native preview texture and
  // output, the audio output, then the one-second poll. Throws when the
  // server finds no free port.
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
  // Asks the firewall whether it keeps phones out (firewallBlocked()).
  QCoro::Task<> checkFirewall();
  // Lets phones through the firewall (one administrator prompt); true when
  // they are no longer blocked.
  QCoro::Task<bool> fixFirewall();
  // Ends that phone's session ("kicked"); its slot goes when the session ends.
  QCoro::Task<> disconnect(PhoneSlot* slot);
  // Makes a connected phone the active one: its video becomes the native
  // pipeline's source once its frame tap is attached.
  QCoro::Task<> setActive(PhoneSlot* slot);

  // New user output settings: applied to the native side at once (loading the
  // segmentation model first when they need it), stored after the save delay.
  QCoro::Task<> updateOutput(const OutputSettings& settings);

  // ---- Output, devices and media (receiver_controller_media.cpp) ----
  // Coroutines take their arguments by value: a caller's temporaries are gone
  // once they first wait.

  // updateOutput with the user's image adjustments replaced by change(current).
  QCoro::Task<> updateAdjust(std::function<ImageAdjust(const ImageAdjust&)> change);

  // The stored presets, in stored order.
  Presets presets() const;
  // The user's settings under that preset's settings, keeping the present
  // picture-in-picture source; an unknown name changes nothing.
  QCoro::Task<> applyPreset(QString name);
  // Saves the user's present settings under the trimmed name (in place when
  // it exists). A blank name is refused: false.
  bool savePreset(const QString& name);
  // The preset keeps its place under the trimmed new name; false when there
  // is no such preset or the new name is blank.
  bool renamePreset(const QString& from, const QString& to);
  void deletePreset(const QString& name);

  // Full-size preview unless the stored preview mode is "performance".
  bool previewLossless() const;
  QString previewMode() const;
  // "performance" or anything else for "quality".
  QCoro::Task<> setPreviewMode(QString mode);

  // Starts or stops "Omvia Camera". A native failure publishes "vcamFailed"
  // unless quiet; the status is read again in every case.
  QCoro::Task<> setVirtualCamera(bool on, bool quiet = false);
  QCoro::Task<> installVirtualCamera();
  QCoro::Task<> unregisterVirtualCamera();
  bool vcamAutoStart() const { return store_.vcamAutoStart(); }
  void setVcamAutoStart(bool value);

  // Stops the running recording ("recordingSaved") or starts one in
  // "<videos>/Omvia" ("recordFailed" when it cannot start).
  QCoro::Task<> toggleRecording();
  // Time-lapse factor of the next recording (1 = real time, with sound).
  void setTimelapse(int factor);
  // Saves the output's latest frame in "<pictures>/Omvia" as a new file
  // ("snapshotSaved" or "snapshotFailed").
  QCoro::Task<> snapshot();
  const std::optional<QString>& recordingPath() const { return recordingPath_; }
  int timelapse() const { return timelapse_; }
  // Length of the running recording in seconds, from the last poll.
  double recordSeconds() const { return stats_.recordSeconds(); }
  // Where recordings and snapshots go (created when missing).
  QString recordingFolder() const;
  QString snapshotFolder() const;

  // The overlay picture, scaled to the output height; none removes it. A file
  // that cannot be used publishes "imageFailed" and keeps the previous one.
  QCoro::Task<> setOverlayImage(std::optional<QString> path, bool save = true);
  // The background replacement picture (longest side 1920).
  QCoro::Task<> setBackgroundImage(QString path, bool save = true);
  std::optional<QString> overlayImagePath() const { return store_.overlayImagePath(); }
  std::optional<QString> backgroundImagePath() const { return store_.backgroundImagePath(); }

  // The stored language (none: the system's); the placeholder picture is
  // drawn again in it.
  QCoro::Task<> setLanguage(std::optional<QString> code);
  std::optional<QString> language() const { return store_.language(); }

  // ---- Audio outputs (receiver_controller_audio.cpp) ----
  // The sound servers are asked on threads of their own: the event loop
  // never waits for them.

  // Lists the outputs again. The stored output is played on once a list
  // names it, unless the user has chosen one first.
  QCoro::Task<> refreshAudioOutputs();
  // Remembers the choice at once and plays the phones' sound on that device
  // once the sound server knows it ("audioOutputFailed" and the previous
  // device when it does not); none only forgets the choice.
  QCoro::Task<> selectAudioOutput(std::optional<QString> id);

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
  // The effective output: the user's settings with the height capped at 2160.
  OutputSettings output() const;
  const OutputSettings& userOutput() const { return output_; }
  int64_t previewTextureId() const { return previewTextureId_; }
  const std::vector<AudioDevice>& audioOutputs() const { return audioOutputs_; }
  const std::optional<QString>& audioOutputId() const { return audioOutputId_; }
  // The virtual audio cable among the outputs, if one is installed.
  std::optional<AudioDevice> vbCable() const { return virtualCable(audioOutputs_); }
  bool segmenterLoaded() const { return segmenterLoaded_; }
  const std::optional<QString>& segmenterError() const { return segmenterError_; }
  QString receiverName() const { return store_.receiverName(); }
  QString pin() const { return store_.pin(); }
  bool requirePin() const { return store_.requirePin(); }
  bool firewallBlocked() const { return firewallBlocked_; }
  // The USB bridge once start() has made it: its tool and forwarded phones.
  const AdbBridge* adb() const { return adb_; }
  const feedwire::ReceiverAdvertiser& advertiser() const { return *advertiser_; }

 signals:
  void changed();
  void notice(const omvia::app::Notice& notice);

 private:
  bool _authorize(const feedwire::HelloMessage& hello) const;
  QCoro::Task<> _startServer();
  QCoro::Task<> _advertise();
  void _startUsbBridge();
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
  QCoro::Task<> _applyOutput();
  QCoro::Task<> _loadSegmenter();
  QCoro::Task<> _recoverFrameTaps();
  QCoro::Task<> _applyPreviewMode();
  QCoro::Task<> _renderPlaceholder();
  QCoro::Task<> _loadStoredImages();
  QCoro::Task<> _startRecording();
  QCoro::Task<> _stopRecording();
  void _reportRecordingEnd(std::optional<QString> failure);
  QString _catalogText(const QString& key) const;
  QCoro::Task<> _sendActiveSource(int64_t textureId);
  QCoro::Task<> _activate(PhoneSlot* slot);
  void _removeSlot(PhoneSlot* slot);
  bool _isCurrent(const std::shared_ptr<feedwire::SenderSession>& session) const;
  void _takeAudioOutputs(const std::vector<omvia_webrtc::AudioOutputDevice>& devices);
  QCoro::Task<> _playAudioOn(QString id);

  Store& store_;
  OmviaNative& native_;
  omvia_webrtc::PeerConnectionFactory& webrtc_;
  Options options_;
  std::unique_ptr<feedwire::SignalingServer> server_;
  QList<QMetaObject::Connection> serverConnections_;
  QTimer* pollTimer_ = nullptr;
  QTimer* saveTimer_ = nullptr;
  bool polling_ = false;
  int port_ = 47800;
  QList<feedwire::LocalAddress> addresses_;
  std::vector<PhoneSlot*> slots_;
  PhoneSlot* activeSlot_ = nullptr;
  OutputSettings output_;
  PipelineStats stats_;
  VirtualCameraStatus vcamStatus_;
  bool recording_ = false;
  std::optional<QString> recordingPath_;
  int timelapse_ = 1;
  int64_t previewTextureId_ = 0;
  std::optional<int64_t> activeTextureId_;
  std::vector<AudioDevice> audioOutputs_;
  std::optional<QString> audioOutputId_;
  bool storedAudioOutputPending_ = true;
  LatestDetachedCall audioChoices_;
  bool segmenterLoaded_ = false;
  std::optional<QString> segmenterError_;
  feedwire::ReceiverAdvertiser* advertiser_ = nullptr;
  AdbBridge* adb_ = nullptr;
  // Shared with a check or fix still running when the controller goes.
  std::shared_ptr<Firewall> firewall_;
  bool firewallBlocked_ = false;
  bool firewallRuleShown_ = false;
};

}  // namespace omvia::app
